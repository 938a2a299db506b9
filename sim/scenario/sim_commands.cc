// Reading, checking and writing the simulator's commands.
#include "sim/scenario/sim_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/plist_json.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;

// A row or index beyond this is certainly a mistake, and stays far from any overflow.
constexpr std::int64_t kLargestIndex = 1'000'000;

// Fields checks one JSON object field by field, keeping the first problem found.
class Fields {
 public:
  // Both the body and the name are only borrowed, so they must outlive this object. A body that is
  // no object fails at once, and the readers below then return their empty values without touching
  // it.
  Fields(const json& body, std::string_view what) : body_(body), what_(what) {
    if (!body.is_object()) fail(fmt::format("{} must be a JSON object", what));
  }

  // An empty error_ stands for success, so every message given to fail must hold some text.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // only refuses any field not listed.
  void only(std::initializer_list<std::string_view> allowed) {
    if (!ok()) return;
    // onlyFields does not know what is being read, so the name is put in front here: "input:
    // unknown field \"buton\"".
    if (Status known = onlyFields(body_, allowed); !known.ok()) {
      fail(fmt::format("{}: {}", what_, known.message()));
    }
  }

  // A null result means either an absent key or an earlier failure, so callers test ok() before
  // they report a field as missing. A key that is present with the value null gives a pointer to
  // that null, not nullptr.
  const json* field(std::string_view key) const {
    if (!ok()) return nullptr;
    auto it = body_.find(std::string(key));
    return it == body_.end() ? nullptr : &*it;
  }

  // An absent optional field and a refused one both come back as an empty string; only ok() tells
  // them apart.
  std::string text(std::string_view key, bool required, bool allowEmpty = false) {
    const json* j = field(key);
    if (!ok()) return {};
    if (!j) {
      if (required) fail(fmt::format("{}: \"{}\" is missing (a string)", what_, key));
      return {};
    }
    if (!j->is_string()) {
      fail(fmt::format("{}: \"{}\" must be a string", what_, key));
      return {};
    }
    auto s = j->get<std::string>();
    if (s.empty() && !allowEmpty) fail(fmt::format("{}: \"{}\" must not be empty", what_, key));
    return s;
  }

  // The 0 given after a failure is a placeholder that done throws away along with the rest of the
  // value.
  std::size_t index(std::string_view key) {
    return static_cast<std::size_t>(wholeNumber(key, kLargestIndex, true).value_or(0));
  }

  // wholeNumber reads a whole number from 0 to max; empty when absent (and not required) or
  // refused.
  std::optional<std::int64_t> wholeNumber(std::string_view key, std::int64_t max, bool required) {
    const json* j = field(key);
    if (!ok()) return std::nullopt;
    if (!j) {
      if (required) fail(fmt::format("{}: \"{}\" is missing (a whole number from 0)", what_, key));
      return std::nullopt;
    }
    // Starting from -1 sends strings, booleans and fractions such as 2.5 to the range test below,
    // where they get the same message as a negative number.
    std::int64_t v = -1;
    // Unsigned numbers come first because is_number_integer is true for them as well. One above
    // max becomes max + 1 before the cast, which could otherwise turn a huge value negative: with
    // max 100, 250 becomes 101 and is refused. max itself must stay below the largest int64_t.
    if (j->is_number_unsigned()) {
      v = j->get<std::uint64_t>() > static_cast<std::uint64_t>(max)
              ? max + 1
              : static_cast<std::int64_t>(j->get<std::uint64_t>());
    } else if (j->is_number_integer()) {
      v = j->get<std::int64_t>();
    }
    if (v < 0 || v > max) {
      fail(fmt::format("{}: \"{}\" must be a whole number from 0 to {}", what_, key, max));
      return std::nullopt;
    }
    return v;
  }

  // The optional keeps an absent flag apart from false, which the internet action relies on:
  // without a value it toggles.
  std::optional<bool> flag(std::string_view key, bool required) {
    const json* j = field(key);
    if (!ok()) return std::nullopt;
    if (!j) {
      if (required) fail(fmt::format("{}: \"{}\" is missing (true or false)", what_, key));
      return std::nullopt;
    }
    if (!j->is_boolean()) {
      fail(fmt::format("{}: \"{}\" must be true or false", what_, key));
      return std::nullopt;
    }
    return j->get<bool>();
  }

  // choice reads a string that must be one of options; the first option is the default.
  std::string choice(std::string_view key, std::initializer_list<std::string_view> options,
                     bool required) {
    const json* j = field(key);
    if (!ok()) return {};
    // The default stands in only for an absent field; one that is present but wrong is refused
    // even when it is not required. options must hold at least one entry.
    if (!j && !required) return std::string(*options.begin());
    std::string list;
    for (auto o : options) list += (list.empty() ? "\"" : ", \"") + std::string(o) + "\"";
    // A required field that is absent ends up here too, so its message lists what may be given.
    if (!j || !j->is_string()) {
      fail(fmt::format("{}: \"{}\" must be one of {}", what_, key, list));
      return {};
    }
    const auto& s = j->get_ref<const std::string&>();
    for (auto o : options) {
      if (s == o) return s;
    }
    fail(fmt::format("{}: \"{}\" must be one of {}, not \"{}\"", what_, key, list, s));
    return {};
  }

  void fail(std::string why) {
    // Later problems often follow from the first, so the first message is kept and the others are
    // dropped.
    if (error_.empty()) error_ = std::move(why);
  }

 private:
  const json& body_;
  std::string_view what_;
  std::string error_;
};

// readConditions reads a preset ("good" when none is named) and the fields that change it.
LinkConditions readConditions(Fields& f) {
  std::vector<std::string_view> names = linkPresetNames();
  LinkConditions c;
  // The preset is applied before the single fields, which then change only what they name: a
  // preset with "delayMs": 200 keeps its other values.
  if (const json* preset = f.field("preset"); preset && f.ok()) {
    // A preset that is not a string is turned into a failed result, so it gets the same message as
    // an unknown name.
    auto named = preset->is_string() ? linkPreset(preset->get_ref<const std::string&>())
                                     : Result<LinkConditions>::error("");
    if (!named.ok()) {
      f.fail(fmt::format("phone action: \"preset\" must be one of \"{}\"",
                         fmt::join(names, "\", \"")));
      return c;
    }
    c = named.value();
  }
  // The delay and the jitter share this one upper limit.
  const std::int64_t maxDelay = LinkConditions::kMaxDelay.count();
  if (auto delay = f.wholeNumber("delayMs", maxDelay, false)) {
    c.delay = std::chrono::milliseconds(*delay);
  }
  if (auto jitter = f.wholeNumber("jitterMs", maxDelay, false)) {
    c.jitter = std::chrono::milliseconds(*jitter);
  }
  if (auto share = f.wholeNumber("unansweredPercent", 100, false)) {
    c.unansweredPercent = static_cast<int>(*share);
  }
  if (auto out = f.flag("outOfRange", false)) c.outOfRange = *out;
  // The bound makes the cast below lossless: 4294967295 is accepted and 4294967296 is refused.
  if (auto seed = f.wholeNumber("seed", UINT32_MAX, false)) {
    c.seed = static_cast<std::uint32_t>(*seed);
  }
  return c;
}

// The parsers build their value first and ask here whether it counts. As f is a reference and the
// arguments are evaluated before the body runs, a failure met while building the value is seen by
// this test, and the half-filled value is dropped.
template <class T, class V>
Result<T> done(const Fields& f, V&& value) {
  if (!f.ok()) return Result<T>::error(f.error());
  return T(std::forward<V>(value));
}

// This serves the parsers when the field that selects the command cannot be read, before there is
// a value to pass to done.
template <class T>
Result<T> refused(std::string why) {
  return Result<T>::error(std::move(why));
}

}  // namespace

// The check stops at the first field not in the list. It does not ask whether the listed ones are
// present; the readers in Fields do that.
Status onlyFields(const json& body, std::initializer_list<std::string_view> allowed) {
  if (!body.is_object()) return Status::error("the body must be a JSON object");
  for (const auto& [key, value] : body.items()) {
    if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
      return Status::error(fmt::format("unknown field \"{}\"", key));
    }
  }
  return Status::success();
}

// "type" is read first because it decides which fields may follow. Each branch then calls only
// before it reads, so a misspelt field is reported as unknown: {"type": "tapButton", "buton": "x"}
// names "buton" and does not complain that "button" is missing.
Result<WatchInput> parseWatchInput(const json& body) {
  Fields f(body, "input");
  const std::string type = f.choice("type",
                                    {"tapButton", "tapRow", "alertButton", "answerTextInput",
                                     "cancelTextInput", "back", "openScreen"},
                                    /*required=*/true);
  if (!f.ok()) return refused<WatchInput>(f.error());
  if (type == "tapButton") {
    f.only({"type", "button"});
    return done<WatchInput>(f, TapButton{f.text("button", true)});
  }
  if (type == "tapRow") {
    f.only({"type", "table", "row"});
    std::string table = f.text("table", true);
    return done<WatchInput>(f, TapRow{std::move(table), f.index("row")});
  }
  if (type == "alertButton") {
    f.only({"type", "index"});
    return done<WatchInput>(f, TapAlertButton{f.index("index")});
  }
  if (type == "answerTextInput") {
    f.only({"type", "texts"});
    const json* texts = f.field("texts");
    AnswerTextInput answer;
    // ok() is tested first because field also gives null after a failure, which must not be taken
    // for missing texts.
    if (f.ok() && (!texts || !texts->is_array() || texts->empty())) {
      f.fail(
          "input: \"texts\" must be a non-empty array of strings (use cancelTextInput to "
          "cancel)");
    } else if (f.ok()) {
      for (const auto& t : *texts) {
        if (!t.is_string()) {
          f.fail("input: every item of \"texts\" must be a string");
          // The texts gathered so far do not get out, since done returns the error in place of the
          // answer.
          break;
        }
        answer.texts.push_back(t.get<std::string>());
      }
    }
    return done<WatchInput>(f, std::move(answer));
  }
  if (type == "openScreen") {
    f.only({"type", "identifier", "serviceOrderNo", "segmentNo", "context"});
    OpenScreen open;
    // Only these three identifiers are accepted; another screen needs its name added here.
    open.identifier =
        f.choice("identifier", {"SegmentText", "WorkSite", "AssignedOrderDetails"}, true);
    // The screen is given either a context dictionary or the pair of numbers. Mixing them is
    // refused, and without a context both numbers are required.
    if (const json* context = f.field("context")) {
      if (f.field("serviceOrderNo") || f.field("segmentNo")) {
        f.fail("input: give either \"context\" or \"serviceOrderNo\" and \"segmentNo\"");
      } else if (auto read = dictionaryFromTaggedJson(*context); !read.ok()) {
        f.fail("input: \"context\": " + read.message());
      } else {
        open.context = std::move(read).value();
      }
    } else {
      // Control also comes here after an earlier failure, when field hides the context; text then
      // returns at once and the first message stands.
      open.serviceOrderNo = f.text("serviceOrderNo", true);
      open.segmentNo = f.text("segmentNo", true);
    }
    return done<WatchInput>(f, std::move(open));
  }
  // Two types are left, and neither takes further fields. Whatever is not cancelTextInput is read
  // as back, so a type added to the list above needs its own branch before this point.
  f.only({"type"});
  if (type == "cancelTextInput") return done<WatchInput>(f, CancelTextInput{});
  return done<WatchInput>(f, GoBack{});
}

Result<WatchSettings> parseWatchSettings(const json& body) {
  Fields f(body, "watch settings");
  f.only({"increaseContrast"});
  // The flag is required, so an empty object is refused instead of being read as a change of
  // nothing.
  WatchSettings settings{f.flag("increaseContrast", /*required=*/true)};
  return done<WatchSettings>(f, settings);
}

// This works as parseWatchInput does: "action" picks the branch, and the branch limits the fields
// before reading them. "message" has no test of its own and is what remains at the end, so a new
// action must be handled before that.
Result<PhoneAction> parsePhoneAction(const json& body) {
  Fields f(body, "phone action");
  const std::string action = f.choice("action",
                                      {"login", "logout", "reset", "restart", "internet",
                                       "reachable", "conditions", "push", "message"},
                                      /*required=*/true);
  if (!f.ok()) return refused<PhoneAction>(f.error());
  if (action == "login") {
    f.only({"action"});
    return done<PhoneAction>(f, PhoneLogin{});
  }
  if (action == "logout") {
    f.only({"action"});
    return done<PhoneAction>(f, PhoneLogout{});
  }
  if (action == "reset") {
    f.only({"action", "message"});
    // The message may be absent or empty, and both give the same PhoneReset; toJson leaves the
    // field out for either.
    return done<PhoneAction>(f, PhoneReset{f.text("message", false, /*allowEmpty=*/true)});
  }
  if (action == "restart") {
    f.only({"action"});
    return done<PhoneAction>(f, PhoneRestart{});
  }
  if (action == "internet") {
    f.only({"action", "available"});
    // Without "available" the optional stays empty, which describe calls a toggle.
    return done<PhoneAction>(f, PhoneInternet{f.flag("available", false)});
  }
  if (action == "reachable") {
    f.only({"action", "reachable"});
    // The flag is required, so value_or fills in only after a failure, when done drops the action
    // anyway.
    return done<PhoneAction>(f, PhoneReachable{f.flag("reachable", true).value_or(true)});
  }
  if (action == "conditions") {
    // Apart from "action", these are the names toJson writes for LinkConditions. A field added
    // there must be added here too, or a recorded step would be refused when read back.
    f.only({"action", "preset", "delayMs", "jitterMs", "unansweredPercent", "outOfRange", "seed"});
    return done<PhoneAction>(f, PhoneConditions{readConditions(f)});
  }
  if (action == "push") {
    f.only({"action", "kind", "delivery", "serviceOrderNo", "segmentNo", "payload", "identifier"});
    PhonePush push;
    // An absent kind counts as an allocation and an absent delivery as "running", the first option
    // of each list.
    push.kind = f.choice("kind", {"allocation", "deallocation"}, false) == "deallocation"
                    ? PushKind::kDeallocation
                    : PushKind::kAllocation;
    push.delivery = f.choice("delivery", {"running", "action"}, false) == "action"
                        ? PushDelivery::kPickedAction
                        : PushDelivery::kRunning;
    // The identifier is read only when present, so that push otherwise keeps the one PhonePush
    // starts with. When given it must not be empty.
    if (f.field("identifier")) push.identifier = f.text("identifier", true);
    if (const json* payload = f.field("payload")) {
      // "kind" is looked up in the body and not in push.kind, which by now holds a default even
      // when no kind was given. "delivery" and "identifier" may go with either form.
      if (f.field("serviceOrderNo") || f.field("segmentNo") || f.field("kind")) {
        f.fail(
            "phone action: give either \"payload\" or \"kind\" with \"serviceOrderNo\" and "
            "\"segmentNo\", not both");
      } else {
        auto read = dictionaryFromTaggedJson(*payload);
        if (!read.ok()) {
          f.fail("phone action: \"payload\": " + read.message());
        } else {
          push.payload = std::move(read).value();
        }
      }
    } else {
      push.serviceOrderNo = f.text("serviceOrderNo", true);
      push.segmentNo = f.text("segmentNo", true);
    }
    return done<PhoneAction>(f, std::move(push));
  }
  // message: the dictionary as JSON ("message"), or as the text of a JSON document ("text"), which
  // keeps 1.0 apart from 1 for clients whose JSON cannot.
  f.only({"action", "message", "text"});
  const json* message = f.field("message");
  const json* text = f.field("text");
  PhoneRawMessage raw;
  // The two null tests are equal when both fields are given and when neither is, so this one
  // comparison refuses both cases.
  if (f.ok() && (message != nullptr) == (text != nullptr)) {
    f.fail(
        "phone action: give the message as \"message\" (a JSON object) or as \"text\" (JSON "
        "text), one of the two");
  } else if (f.ok()) {
    // This is filled exactly when no failure was noted: each path below either sets it or calls
    // fail, which is why the ok() test further down is enough before it is dereferenced.
    std::optional<json> parsed;
    if (text) {
      if (!text->is_string()) {
        f.fail("phone action: \"text\" must be a string holding JSON");
      } else {
        auto read = parseJsonText(text->get_ref<const std::string&>());
        if (read.ok()) {
          parsed = std::move(read).value();
        } else {
          f.fail("phone action: \"text\" is " + read.message());
        }
      }
    } else {
      parsed = *message;
    }
    if (f.ok()) {
      // Both forms meet here, so the text must hold a dictionary in the same tagged JSON as
      // "message".
      auto read = dictionaryFromTaggedJson(*parsed);
      if (!read.ok()) {
        f.fail("phone action: the message must be a dictionary: " + read.message());
      } else {
        raw.message = std::move(read).value();
      }
    }
  }
  return done<PhoneAction>(f, std::move(raw));
}

// The objects written here are the ones parseWatchInput reads, so type names and fields must
// change in both places. Recordings depend on this to be played back.
json toJson(const WatchInput& input) {
  struct Writer {
    json operator()(const TapButton& t) const {
      return {{"type", "tapButton"}, {"button", t.button}};
    }
    json operator()(const TapRow& t) const {
      return {{"type", "tapRow"}, {"table", t.table}, {"row", t.row}};
    }
    json operator()(const TapAlertButton& t) const {
      return {{"type", "alertButton"}, {"index", t.index}};
    }
    json operator()(const AnswerTextInput& t) const {
      return {{"type", "answerTextInput"}, {"texts", t.texts}};
    }
    json operator()(const CancelTextInput&) const { return {{"type", "cancelTextInput"}}; }
    json operator()(const GoBack&) const { return {{"type", "back"}}; }
    json operator()(const OpenScreen& o) const {
      json out{{"type", "openScreen"}, {"identifier", o.identifier}};
      // Only one of the two forms is written, as the parser refuses a context beside the numbers.
      if (o.context) {
        out["context"] = toTaggedJson(PlistValue(o.context));
      } else {
        out["serviceOrderNo"] = o.serviceOrderNo;
        out["segmentNo"] = o.segmentNo;
      }
      return out;
    }
  };
  return std::visit(Writer{}, input);
}

// This is the counterpart of parsePhoneAction, and its names must agree with those read there.
json toJson(const PhoneAction& action) {
  struct Writer {
    json operator()(const PhoneLogin&) const { return {{"action", "login"}}; }
    json operator()(const PhoneLogout&) const { return {{"action", "logout"}}; }
    json operator()(const PhoneReset& r) const {
      json out{{"action", "reset"}};
      if (!r.message.empty()) out["message"] = r.message;
      return out;
    }
    json operator()(const PhoneRestart&) const { return {{"action", "restart"}}; }
    json operator()(const PhoneInternet& i) const {
      json out{{"action", "internet"}};
      // Leaving the field out keeps a toggle a toggle when the step is read back.
      if (i.available) out["available"] = *i.available;
      return out;
    }
    json operator()(const PhoneReachable& r) const {
      return {{"action", "reachable"}, {"reachable", r.reachable}};
    }
    json operator()(const PhoneConditions& c) const {
      json out{{"action", "conditions"}};
      out.update(toJson(c.conditions));
      // A custom link goes without a preset name and is described by its delay, jitter, share,
      // range and seed, which are written in any case.
      if (out["preset"] == "custom") out.erase("preset");
      return out;
    }
    json operator()(const PhonePush& p) const {
      json out{{"action", "push"},
               {"delivery", p.delivery == PushDelivery::kPickedAction ? "action" : "running"}};
      // The identifier is written only for a picked action; for a running delivery it is left out.
      if (p.delivery == PushDelivery::kPickedAction) out["identifier"] = p.identifier;
      // A payload replaces the kind and both numbers, the same choice the parser enforces.
      if (p.payload) {
        out["payload"] = toTaggedJson(PlistValue(p.payload));
      } else {
        out["kind"] = p.kind == PushKind::kDeallocation ? "deallocation" : "allocation";
        out["serviceOrderNo"] = p.serviceOrderNo;
        out["segmentNo"] = p.segmentNo;
      }
      return out;
    }
    json operator()(const PhoneRawMessage& m) const {
      // The message is written as tagged JSON under "message", also when it was first read from
      // "text".
      return {{"action", "message"}, {"message", toTaggedJson(PlistValue(m.message))}};
    }
  };
  return std::visit(Writer{}, action);
}

// The values are written beside the preset's name. When both are read back the preset is applied
// first and the values after it, so the values written here decide.
json toJson(const LinkConditions& c) {
  return {{"preset", presetName(c)},      {"delayMs", c.delay.count()},
          {"jitterMs", c.jitter.count()}, {"unansweredPercent", c.unansweredPercent},
          {"outOfRange", c.outOfRange},   {"seed", c.seed}};
}

// These words become the "do" of a step through describeStep. Rows and alert buttons are named by
// their index as it stands in the JSON, counted from 0.
std::string describe(const WatchInput& input) {
  struct Namer {
    std::string operator()(const TapButton& t) const { return "tap button " + t.button; }
    std::string operator()(const TapRow& t) const {
      return fmt::format("tap row {} of {}", t.row, t.table);
    }
    std::string operator()(const TapAlertButton& t) const {
      return fmt::format("tap alert button {}", t.index);
    }
    std::string operator()(const AnswerTextInput& t) const {
      // Only the number of texts is said here; the texts themselves are in the step's JSON.
      return fmt::format("answer text input with {} text(s)", t.texts.size());
    }
    std::string operator()(const CancelTextInput&) const { return "cancel text input"; }
    std::string operator()(const GoBack&) const { return "back"; }
    std::string operator()(const OpenScreen& o) const {
      // An opening by context has no order and segment numbers to name, as the parser fills those
      // only when no context is given.
      return o.context ? "open " + o.identifier
                       : fmt::format("open {} of segment {}-{}", o.identifier, o.serviceOrderNo,
                                     o.segmentNo);
    }
  };
  return std::visit(Namer{}, input);
}

std::string describe(const PhoneAction& action) {
  struct Namer {
    std::string operator()(const PhoneLogin&) const { return "phone: log in"; }
    std::string operator()(const PhoneLogout&) const { return "phone: log out"; }
    std::string operator()(const PhoneReset&) const { return "phone: reset the watch"; }
    std::string operator()(const PhoneRestart&) const { return "phone: restart the watch"; }
    std::string operator()(const PhoneInternet& i) const {
      if (!i.available) return "phone: toggle internet";
      return *i.available ? "phone: internet on" : "phone: internet off";
    }
    std::string operator()(const PhoneReachable& r) const {
      return r.reachable ? "phone: reachable" : "phone: unreachable";
    }
    std::string operator()(const PhoneConditions& c) const {
      return "phone: link " + describe(c.conditions);
    }
    std::string operator()(const PhonePush& p) const {
      const char* delivery =
          p.delivery == PushDelivery::kPickedAction ? "picked action" : "running";
      // With a payload the kind and the numbers were not given, so naming them would only show
      // defaults; the delivery holds for both forms.
      if (p.payload) return fmt::format("push with a given payload ({})", delivery);
      return fmt::format("push {} of {}/{} ({})",
                         p.kind == PushKind::kDeallocation ? "deallocation" : "allocation",
                         p.serviceOrderNo, p.segmentNo, delivery);
    }
    std::string operator()(const PhoneRawMessage&) const { return "phone: raw message"; }
  };
  return std::visit(Namer{}, action);
}

json toJson(const WatchSettings& settings) {
  // Starting from an object makes settings without a value come out as {} and not as null.
  json out = json::object();
  if (settings.increaseContrast) out["increaseContrast"] = *settings.increaseContrast;
  return out;
}

std::string describe(const WatchSettings& settings) {
  // The setting has three states: unset, on and off. Unset must be ruled out before the optional
  // is dereferenced below.
  if (!settings.increaseContrast) return "watch settings: none changed";
  return *settings.increaseContrast ? "watch settings: increase contrast on"
                                    : "watch settings: increase contrast off";
}

}  // namespace kestrava::sim
