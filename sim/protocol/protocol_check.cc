// Walks a message or reply along the catalogue's tables and writes down each finding.
#include "sim/protocol/protocol_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/dispatch_order.h"
#include "core/protocol_names.h"
#include "core/readings.h"
#include "sim/protocol/protocol_catalogue.h"
#include "text/new_common.h"

namespace kestrava::sim {

using protocol::Condition;
using protocol::Field;
using protocol::Need;
using protocol::Reading;
using protocol::Shape;

namespace {

// Returns a view into the caller's own characters, so the result is valid only as long as that
// text is. The cast to unsigned char is needed because isspace is undefined for negative char
// values, which bytes of non-ASCII text can be.
std::string_view trimmedStart(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return text;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A boolean text the phone plainly meant as a yes or a no.
bool isPlainBoolean(std::string_view text) {
  // Compares a lowercased copy with blanks cut from both ends, so " Yes " is matched as "yes".
  std::string lower;
  for (char c : trimmedStart(text))
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!lower.empty() && std::isspace(static_cast<unsigned char>(lower.back()))) lower.pop_back();
  static constexpr std::string_view kForms[] = {"true", "false", "yes", "no", "y", "n", "t", "f"};
  if (std::find(std::begin(kForms), std::end(kForms), lower) != std::end(kForms)) return true;
  // A whole number with an optional sign also counts: "-1" and "007" pass. "1.5" fails on the
  // point, and "+" or a blank text fails because no digits are left.
  std::string_view digits = lower;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  return !digits.empty() && std::all_of(digits.begin(), digits.end(), isDigit);
}

// withArticle puts "a" or "an" before a noun.
std::string withArticle(std::string_view noun) {
  // Goes by the first letter alone and knows lowercase vowels only: "orders page" gives "an orders
  // page".
  const bool vowel =
      !noun.empty() && std::string_view("aeiou").find(noun.front()) != std::string_view::npos;
  return fmt::format("{} {}", vowel ? "an" : "a", noun);
}

// With no texts listed, the key's presence is enough, whatever its value. The key must not be the
// empty one that stands for "every request"; checkReply handles that case before calling here.
bool holds(const Condition& condition, const PlistDictionary& dict) {
  if (!dict.contains(condition.key)) return false;
  if (condition.texts.empty()) return true;
  const PlistValue value = dict.get(condition.key);
  return std::any_of(condition.texts.begin(), condition.texts.end(),
                     [&](std::string_view text) { return isText(value, text); });
}

// Three texts come out as "a", "b" or "c", and a single one stands alone without a joining word.
std::string quotedList(std::span<const std::string_view> texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? " or " : ", ";
    out += fmt::format("\"{}\"", texts[i]);
  }
  return out;
}

// quotedText is a text of the phone's in quotes, cut after kQuotedBytes (between two UTF-8
// characters, ending in "…"): a finding says which text, not all of it.
constexpr std::size_t kQuotedBytes = 80;

std::string quotedText(std::string_view text) {
  if (text.size() <= kQuotedBytes) return fmt::format("\"{}\"", text);
  // The text is longer than kQuotedBytes here, so text[end] exists. The loop steps back while the
  // cut would land on a UTF-8 continuation byte (10xxxxxx). With a two-byte character at bytes 79
  // and 80, end goes from 80 to 79 and the whole character is dropped.
  std::size_t end = kQuotedBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return fmt::format("\"{}…\"", text.substr(0, end));
}

// keyAt is the key a finding's path ends at, passing over array places ("/Orders/6/Action" and
// "/Orders/6/Action/0" are at "Action", "/Orders/6" at "Orders"); "the message" for its top.
std::string keyAt(const std::string& path) {
  auto pointer = nlohmann::json::json_pointer(path);
  while (!pointer.empty()) {
    const std::string& last = pointer.back();
    // The empty test comes first because all_of is true for an empty token, which would then be
    // skipped as an array place. A dictionary key made only of digits is passed over like an
    // index, since the pointer's text does not tell them apart.
    if (last.empty() ||
        !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return last;
    }
    pointer = pointer.parent_pointer();
  }
  return "the message";
}

// FindingList keeps the first kFindingsOfAKindPerMessage findings of each kind, in the order
// found, and counts the others, which take sums up in one finding per kind.
class FindingList {
 public:
  void add(ProtocolFinding finding) {
    auto tally = std::find_if(tallies_.begin(), tallies_.end(),
                              [&](const Tally& t) { return t.kind == finding.kind; });
    if (tally == tallies_.end()) {
      tallies_.emplace_back();
      // Growing the vector can invalidate iterators, so the position is taken again after the new
      // tally is in place.
      tally = std::prev(tallies_.end());
      tally->kind = finding.kind;
    }
    if (tally->kept < kFindingsOfAKindPerMessage) {
      ++tally->kept;
      kept_.push_back(std::move(finding));
    } else if (tally->more++ == 0) {
      // Only the first finding over the limit sees more at 0, and the increment leaves it at 1, so
      // more counts this one too. The key has to be taken before the finding is moved from on the
      // next step.
      tally->key = keyAt(finding.path);
      tally->firstLeftOut = std::move(finding);
    } else if (tally->oneKey && keyAt(finding.path) != tally->key) {
      // Once oneKey is false it stays false, and the test above then skips keyAt, which spares
      // parsing a path for each further finding in a very large message.
      tally->oneKey = false;
    }
  }

  // take gives the findings kept, then for each kind with more a finding at the first of them,
  // naming the key they are at (or the first's, when they are at several):
  //   {"kind", "orders page message", "/Orders/5", "and 99995 more like this in Orders"}
  //   {"kind", "...", "/Orders/5/Customer", "and 12 more like this, the first in Customer"}
  std::vector<ProtocolFinding> take() && {
    // Consumes the list, hence the && on the method: call it once, after the last add. Summaries
    // follow all the kept findings, in the order their kinds first appeared, so a kind gives at
    // most kFindingsOfAKindPerMessage + 1 entries. Each keeps the kind, message and path of the
    // first finding left out; only its text is replaced.
    for (Tally& tally : tallies_) {
      if (tally.more == 0) continue;
      ProtocolFinding summary = std::move(tally.firstLeftOut);
      summary.text =
          tally.oneKey
              ? fmt::format("and {} more like this in {}", tally.more, tally.key)
              : fmt::format("and {} more like this, the first in {}", tally.more, tally.key);
      kept_.push_back(std::move(summary));
    }
    // A member is not moved implicitly on return, so without std::move the whole vector would be
    // copied.
    return std::move(kept_);
  }

 private:
  // firstLeftOut and key hold something only once more is above 0, and take skips the other
  // tallies.
  struct Tally {
    std::string kind;
    std::size_t kept = 0;
    std::size_t more = 0;
    ProtocolFinding firstLeftOut;
    std::string key;     // the key the first left out is at
    bool oneKey = true;  // every one left out is at that key
  };
  std::vector<ProtocolFinding> kept_;
  std::vector<Tally> tallies_;  // one per kind found, a handful at most
};

// childPath is the JSON pointer to key inside path ("~" and "/" in the key escaped).
std::string childPath(const std::string& path, std::string_view key) {
  // path must be "" or start with "/", as json_pointer throws on anything else. The key "a/b"
  // inside "/Orders" gives "/Orders/a~1b".
  return (nlohmann::json::json_pointer(path) / std::string(key)).to_string();
}

// Walker reads one message along a shape and collects the findings.
class Walker {
 public:
  // The walker keeps a reference to the list, which must outlive it; the message text labels each
  // finding it adds.
  Walker(std::string message, FindingList& out) : message_(std::move(message)), out_(out) {}

  // Recursive by way of value, which calls record or list, which come back here with the nested
  // shape and a longer path. The two early returns add no finding: where the watch reads nothing,
  // there is nothing to report.
  void shape(const Shape& shape, const PlistDictionary& dict, const std::string& path) {
    if (!shape.readOnlyWith.empty() && !dict.contains(shape.readOnlyWith)) return;
    for (const Condition& condition : shape.readsNothingWhen) {
      if (holds(condition, dict)) return;
    }
    if (!shape.routes.empty() &&
        std::none_of(shape.routes.begin(), shape.routes.end(),
                     [&](const Condition& route) { return holds(route, dict); })) {
      // There is no return here, so the fields are still checked and a dictionary can have an
      // "unrouted" finding along with others.
      add("unrouted", path, std::string(shape.unrouted));
    }
    for (const Field& field : shape.fields) {
      const std::string at = childPath(path, field.key);
      if (!dict.contains(field.key)) {
        if (field.need == Need::kRequired) {
          // The path names the place where the key should be, though the dictionary has nothing
          // there.
          add("missing", at,
              fmt::format("no \"{}\" in the {}: {}", field.key, shape.name, field.missing));
          // Leaves out the fields that come later in the table, so their order in a shape matters.
          // Findings from earlier fields stay.
          if (field.stopsWhenMissing) return;
        }
        continue;
      }
      value(field, dict.get(field.key), at);
    }
  }

 private:
  void add(std::string_view kind, const std::string& path, std::string text) {
    out_.add({std::string(kind), message_, path, std::move(text)});
  }

  void wrongKind(const PlistValue& v, const std::string& path, std::string_view expected,
                 std::string_view effect) {
    add("kind", path,
        fmt::format("{} where the watch reads {}: {}", withArticle(kindName(v.kind())), expected,
                    effect));
  }

  // The switch has no default, so a compiler that checks switches over enums can point out a new
  // Reading not handled here.
  void value(const Field& field, const PlistValue& v, const std::string& path) {
    switch (field.reading) {
      case Reading::kPresence:
        return;
      case Reading::kText:
        return text(field, v, path);
      case Reading::kBoolean:
        return boolean(v, path);
      case Reading::kNumber:
      case Reading::kCount:
        return number(field.reading, v, path);
      case Reading::kShownDateTime:
      case Reading::kPromiseDate:
      case Reading::kTimestamp:
        return date(field.reading, v, path);
      case Reading::kRecord:
        return record(field, v, path);
      case Reading::kRecordList:
        return list(field, v, path);
    }
  }

  // For a value that is not text, the most specific account wins: the field's own kindEffect, then
  // the texts it is compared with, then the general rule for shown values.
  void text(const Field& field, const PlistValue& v, const std::string& path) {
    const std::string* s = v.string();
    if (!s) {
      if (!field.kindEffect.empty()) return wrongKind(v, path, "text", field.kindEffect);
      if (!field.values.empty()) {
        return wrongKind(v, path, "text",
                         fmt::format("it never equals {}, the texts the watch compares it with",
                                     quotedList(field.values)));
      }
      return wrongKind(v, path, "text",
                       v.isNumber() ? "it is shown as its digits" : "it is shown as \"N/A\"");
    }
    // Other texts are reported only when the field has both a list and an otherValue. The
    // comparison is exact, so a difference in case alone makes a text unknown.
    if (field.values.empty() || field.otherValue.empty()) return;
    if (std::none_of(field.values.begin(), field.values.end(),
                     [&](std::string_view known) { return *s == known; })) {
      add("unknown-value", path,
          fmt::format("{} is none of {}: {}", quotedText(*s), quotedList(field.values),
                      field.otherValue));
    }
  }

  // Numbers are accepted without a finding. A text is reported only when isPlainBoolean does not
  // recognise it, and the finding then says which way boolReading takes it.
  void boolean(const PlistValue& v, const std::string& path) {
    if (v.kind() == PlistValue::Kind::kBoolean || v.isNumber()) return;
    const std::string reads = boolReading(v) ? "true" : "false";
    if (const std::string* s = v.string()) {
      if (!isPlainBoolean(*s)) {
        add("unclear-boolean", path,
            fmt::format("{} is neither a yes nor a no: the watch reads it as {}", quotedText(*s),
                        reads));
      }
      return;
    }
    wrongKind(v, path, "a boolean", "it reads as false");
  }

  void number(Reading reading, const PlistValue& v, const std::string& path) {
    const bool count = reading == Reading::kCount;
    if (const std::string* s = v.string()) {
      if (!startsWithNumber(*s, count)) {
        add("not-a-number", path,
            fmt::format("{} does not start with a {}: the watch reads it as 0{}", quotedText(*s),
                        count ? "whole number" : "number",
                        count ? ", so the list offers no next page" : ""));
      }
      return;
    }
    // A count is meant to be text, so a real number is a finding here, while the same value under
    // kNumber passes.
    if (count) {
      const std::string_view effect = v.isNumber()
                                          ? "the watch shows its digits and counts from them"
                                          : "the watch shows \"N/A\" and counts 0";
      return wrongKind(v, path, "text holding a whole number", effect);
    }
    if (!v.isNumber()) wrongKind(v, path, "a number", "it reads as 0");
  }

  void date(Reading reading, const PlistValue& v, const std::string& path) {
    // The pattern serves only the wording of the findings; the NewCommon calls below decide
    // whether a text can be read.
    const std::string_view pattern = reading == Reading::kShownDateTime ? kEstimatedTimePattern
                                     : reading == Reading::kPromiseDate ? kPromiseDatePattern
                                                                        : kTimestampPattern;
    const std::string* s = v.string();
    if (!s) {
      return wrongKind(v, path, fmt::format("a date text in \"{}\"", pattern),
                       reading == Reading::kTimestamp ? "it cannot be placed in time"
                                                      : "it is shown as \"N/A\"");
    }
    if (reading == Reading::kTimestamp) {
      // The timestamp is parsed exactly as sent. The whitespace step and the pass for blank texts
      // further down apply to the two shown dates only.
      if (!NewCommon::datefromstring1(*s, "UTC")) {
        add("bad-date", path,
            fmt::format("{} does not match \"{}\": the watch cannot place the segment in "
                        "time, so segments planned at the same time are not updated with it",
                        quotedText(*s), pattern));
      }
      return;
    }
    // The checks use the collapsed text, while the findings quote the phone's own.
    const std::string collapsed = NewCommon::removewhitespace(*s);
    if (collapsed.empty()) return;  // blank: "N/A", as meant
    if (reading == Reading::kPromiseDate) {
      if (collapsed == kPromiseDateSentinel) return;
      const auto shown = NewCommon::stringtodatestring(collapsed);
      if (!shown) {
        add("bad-date", path,
            fmt::format("{} does not match \"{}\": the watch shows \"N/A\"", quotedText(*s),
                        pattern));
      } else if (*shown == "01-Jan-1970") {
        // The sentinel is compared as text, so another spelling of the same day gets past it. With
        // "1/1/1970" as the sentinel, "01/01/1970" differs from it and, once read as a date, ends
        // up here.
        add("epoch-date", path,
            fmt::format("{} is shown as the date {}; only \"{}\" means no promise date (shown "
                        "as \"N/A\")",
                        quotedText(*s), *shown, kPromiseDateSentinel));
      }
      return;
    }
    if (!NewCommon::stringtodatetimestring(collapsed)) {
      add("bad-date", path,
          fmt::format("{} does not match \"{}\": the watch shows \"N/A\"", quotedText(*s),
                      pattern));
    }
  }

  // The table must give a shape for kRecord and kRecordList fields, as it is dereferenced without
  // a test. field.missing does double duty: it describes an absent key in shape and a value of the
  // wrong kind here.
  void record(const Field& field, const PlistValue& v, const std::string& path) {
    const PlistDictionaryPtr dict = v.dictionary();
    if (!dict) return wrongKind(v, path, "a dictionary", field.missing);
    // Must come before the walk, which would report each required key of the empty dictionary as
    // missing.
    if (field.emptyAllowed && dict->empty()) return;
    shape(*field.shape, *dict, path);
  }

  void list(const Field& field, const PlistValue& v, const std::string& path) {
    const PlistArrayPtr array = v.array();
    if (!array) return wrongKind(v, path, "an array of records", field.missing);
    const std::vector<PlistValue> items = array->items();
    // Taking the smaller of the size and 1 leaves an empty array at 0 items, so items[0] is never
    // touched.
    const std::size_t count =
        field.firstItemOnly ? std::min<std::size_t>(items.size(), 1) : items.size();
    for (std::size_t i = 0; i < count; ++i) {
      // The index becomes a path token that keyAt passes over. Findings at "/Orders/0/Customer"
      // and "/Orders/7/Customer" therefore share the key "Customer" and can be summed up together.
      const std::string at = childPath(path, std::to_string(i));
      if (const PlistDictionaryPtr item = items[i].dictionary()) {
        shape(*field.shape, *item, at);
      } else if (!field.firstItemOnly) {
        wrongKind(items[i], at, "a record", field.badItem);
      }
    }
  }

  const std::string message_;
  FindingList& out_;
};

// Looks at the shape's own fields only, not at those of nested records.
bool readsKey(const Shape& shape, std::string_view key) {
  return std::any_of(shape.fields.begin(), shape.fields.end(),
                     [&](const Field& field) { return field.key == key; });
}

std::string requestName(const protocol::RequestKind& kind, const PlistDictionary& request) {
  if (!kind.match.key.empty()) return std::string(kind.name);
  // Only the catch-all kind gets this far, and it is named after the request's own content. The
  // first of these keys that holds a text wins; a value of another kind falls through to the next.
  for (std::string_view key : {names::kMenuAction, names::kServiceCall}) {
    // The value needs a name of its own because s points to text obtained from it, which is copied
    // into the result before value goes away.
    const PlistValue value = request.get(key);
    if (const std::string* s = value.string()) return *s;
  }
  if (request.contains(names::kGetServiceOrder)) return names::kGetServiceOrder;
  const PlistValue action = request.get(names::kAction);
  if (const std::string* s = action.string()) return *s;
  return std::string(kind.name);
}

}  // namespace

nlohmann::json toJson(const ProtocolFinding& finding) {
  return {{"kind", finding.kind},
          {"message", finding.message},
          {"path", finding.path},
          {"text", finding.text}};
}

// Goes through the whole dispatch order instead of stopping at the first match. The first match
// decides which shape is walked, and each later one is reported as shadowed unless the applied
// shape reads that key itself.
std::vector<ProtocolFinding> checkPhoneMessage(const PlistDictionary& message) {
  FindingList out;
  const protocol::MessageKind* applied = nullptr;
  const DispatchStep* appliedStep = nullptr;
  for (const DispatchStep& step : dispatchOrder()) {
    const auto key = std::find_if(step.keys.begin(), step.keys.end(),
                                  [&](std::string_view k) { return message.contains(k); });
    if (key == step.keys.end()) continue;
    // Every rule has its message in the catalogue (a test holds them together).
    const protocol::MessageKind* kind = protocol::phoneMessage(step.rule);
    if (!kind) continue;
    if (!applied) {
      applied = kind;
      appliedStep = &step;
      continue;
    }
    // A key the applied message reads itself is part of it ("isMealStarted" in a login).
    if (readsKey(*applied->shape, *key)) continue;
    // These findings are added before the walk, so they come ahead of the walker's findings in the
    // result.
    out.add({"shadowed", fmt::format("{} message", applied->name), childPath("", *key),
             fmt::format("it also holds \"{}\" of {} message, which the watch ignores: "
                         "only the first key in dispatch order counts, and that is "
                         "\"{}\" ({})",
                         *key, withArticle(kind->name), appliedStep->keys.front(), applied->name)});
  }
  if (!applied) {
    // The keys named are a few, as the findings are.
    const std::vector<std::string> all = message.keys();
    std::string keys;
    for (std::size_t i = 0; i < std::min(all.size(), kFindingsOfAKindPerMessage); ++i) {
      keys += fmt::format("{}{}", i == 0 ? "" : ", ", quotedText(all[i]));
    }
    if (all.size() > kFindingsOfAKindPerMessage) {
      // The subtraction cannot wrap below zero, as the size was just found to be above the limit.
      keys += fmt::format(" and {} more keys", all.size() - kFindingsOfAKindPerMessage);
    }
    // The empty path is the JSON pointer to the message as a whole.
    out.add({"no-rule", "unknown message", "",
             fmt::format("no key the watch dispatches on ({}): the watch does nothing with it",
                         keys.empty() ? "the message is empty" : "it holds " + keys)});
    return std::move(out).take();
  }
  Walker(fmt::format("{} message", applied->name), out).shape(*applied->shape, message, "");
  return std::move(out).take();
}

std::vector<ProtocolFinding> checkReply(const PlistDictionary& request,
                                        const PlistDictionary& reply) {
  FindingList out;
  for (const protocol::RequestKind& kind : protocol::requestKinds()) {
    // The empty key is tested first because it matches every request, whereas holds would look it
    // up as a real key.
    if (!kind.match.key.empty() && !holds(kind.match, request)) continue;
    if (kind.reply) {
      Walker(fmt::format("reply to \"{}\"", requestName(kind, request)), out)
          .shape(*kind.reply, reply, "");
    }
    // Stops at the first match even when that kind has no reply shape; going on would reach the
    // catch-all and check the reply against the wrong shape. Such a reply gives an empty result.
    break;
  }
  return std::move(out).take();
}

}  // namespace kestrava::sim
