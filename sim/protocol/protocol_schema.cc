// Renders the catalogue's messages, requests and records as JSON Schema definitions, and each
// reading as a definition the fields refer to.
#include "sim/protocol/protocol_schema.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dispatch_order.h"
#include "sim/protocol/protocol_catalogue.h"
#include "text/new_common.h"

namespace kestrava::sim {

using nlohmann::ordered_json;
using protocol::Condition;
using protocol::Field;
using protocol::MessageKind;
using protocol::Need;
using protocol::Reading;
using protocol::RequestKind;
using protocol::Shape;

namespace {

// defName turns a catalogue name into a definition's name: "orders-page message" is
// "ordersPageMessage", "reply to \"GetConfig\"" is "replyToGetConfig".
std::string defName(std::string_view words) {
  std::string out;
  // A break is only remembered here and acted on at the next letter or digit, so a run of several
  // separators counts once and a trailing one leaves no trace.
  bool wordStart = false;
  for (const char c : words) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      // Separators before the first kept character start no word, because that character must come
      // out in lower case.
      wordStart = !out.empty();
      continue;
    }
    if (out.empty()) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      // Inside a word a letter keeps its own case, which is how the inner capital of "GetConfig"
      // survives: the quote before it sets wordStart, "G" is raised, "C" is copied. Names that
      // differ only in punctuation give the same result, so catalogue names need to differ in more
      // than that.
      out += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    }
    wordStart = false;
  }
  return out;
}

// The name goes into the JSON pointer unescaped, which holds because definition names are letters
// and digits only. The reference renderer cuts this same prefix off again to find the definition,
// so the two must change together.
std::string defRef(std::string_view def) {
  return fmt::format("#/$defs/{}", def);
}

// Three texts a, b and c give "a", "b" or "c", one text stands alone, and none gives an empty
// string. The texts are not escaped, so this is for prose and not for a pattern or for JSON
// source.
std::string quotedList(std::span<const std::string_view> texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? " or " : ", ";
    out += fmt::format("\"{}\"", texts[i]);
  }
  return out;
}

// sentence makes a clause of the catalogue's (lower case, no full stop) a sentence.
std::string sentence(std::string_view clause) {
  std::string out(clause);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  if (!out.empty() && out.back() != '.') out += '.';
  return out;
}

// Starting from an explicit array makes an empty span come out as [] and not as null, so callers
// can search it and append to it as a list.
ordered_json textArray(std::span<const std::string_view> texts) {
  ordered_json out = ordered_json::array();
  for (std::string_view text : texts) out.push_back(text);
  return out;
}

// Appends next unless text already contains it at any position. Fields that share a key often have
// the same thing to say, and this keeps it to one mention; a short sentence that is part of a
// longer one already there is dropped too.
void addSentence(std::string& text, const std::string& next) {
  if (next.empty() || text.find(next) != std::string::npos) return;
  if (!text.empty()) text += ' ';
  text += next;
}

// ---- The readings, each one definition ----

// Blank space the readings skip before a number or boolean text (C's isspace).
constexpr std::string_view kSpace = "[\\t\\n\\v\\f\\r ]*";

// A day of the Gregorian calendar as "MM/dd/yyyy" (separator "/") or "yyyy-MM-dd" (separator
// "-"), two-digit month and day, four-digit year from 0001.
std::string calendarDay(bool monthFirst) {
  // The pattern has one branch for month and day pairs that exist in any year, February stopping
  // at 28, and a second branch for 29 February that is joined to leap years only.
  const char* const sep = monthFirst ? "/" : "-";
  const std::string monthDay = fmt::format(
      "((0[13578]|1[02]){0}(0[1-9]|[12][0-9]|3[01])|(0[469]|11){0}(0[1-9]|[12][0-9]|30)|02{0}"
      "(0[1-9]|1[0-9]|2[0-8]))",
      sep);
  // The lookahead refuses year 0000, which four free digits would let in. The repeat counts in
  // braces are why the year patterns are passed to fmt as arguments: inside a format string they
  // would be taken for replacement fields.
  const std::string year = "(?!0000)[0-9]{4}";
  // Leap years are those whose last two digits are a non-zero multiple of 4, or that end in 00
  // after a multiple of 4. So 2024 passes by its "24" and 2000 by its "20", while 1900 fails both:
  // "00" is not in the first group and "19" is not in the second.
  const std::string leapYear =
      "(?!0000)([0-9]{2}(0[48]|[2468][048]|[13579][26])|([02468][048]|[13579][26])00)";
  if (monthFirst) return fmt::format("({0}/{1}|02/29/{2})", monthDay, year, leapYear);
  return fmt::format("({1}-{0}|{2}-02-29)", monthDay, year, leapYear);
}

// A text of blanks only, the empty text included. It is narrower than kSpace, as line breaks do
// not count here.
constexpr std::string_view kBlank = "[ \\t]*";
// It begins with a space because the descriptions put it directly behind their last full stop.
constexpr std::string_view kCanonical =
    " The schema takes this spelling only, every field at its full width; the watch's parse also "
    "takes a few others (\"3/15/2024\"), which are best not sent.";
// These names serve both as keys in readingDefs and as link targets in readingDef, so a rename
// here keeps the two in step.
constexpr std::string_view kBooleanDef = "boolean";
constexpr std::string_view kNumberDef = "number";
constexpr std::string_view kCountDef = "count";
constexpr std::string_view kShownDateTimeDef = "shownDateTime";
constexpr std::string_view kPromiseDateDef = "promiseDate";
constexpr std::string_view kTimestampDef = "timestamp";
constexpr std::string_view kRealDef = "real";

// The nested braces matter: nlohmann makes an object of a list whose elements are all pairs
// starting with a string, so an object with a single member needs two pairs of braces. Lists of
// schemas are wrapped in array() so that they cannot be taken for objects.
ordered_json readingDefs() {
  ordered_json defs;
  // The boolean pattern is anchored at both ends, so " yes " and "-12" pass, while "on" and "1.5"
  // are refused.
  defs[kBooleanDef] = {
      {"title", "boolean"},
      {"description",
       "Read as a boolean: true or false; a number is true when it is not 0; a text that is a "
       "yes or a no (true, false, yes, no, y, n, t, f in any case, or a whole number) reads as "
       "it says. Another text is a boolean the phone did not mean (\"on\" reads as false), and a "
       "value of another kind reads as false."},
      {"anyOf",
       ordered_json::array(
           {{{"type", "boolean"}},
            {{"type", "number"}},
            {{"$ref", defRef(kRealDef)}},
            {{"type", "string"},
             {"pattern", fmt::format("^{0}([Tt][Rr][Uu][Ee]|[Ff][Aa][Ll][Ss][Ee]|[Yy][Ee][Ss]|"
                                     "[Nn][Oo]|[YyNnTtFf]|[+-]?[0-9]+){0}$",
                                     kSpace)}}})}};
  // The pattern has no end anchor, because only the start of the text decides: "-5.5 hours" and
  // ".5" pass, "about 5" does not.
  defs[kNumberDef] = {
      {"title", "number"},
      {"description",
       "Read as a number: a number, or a text starting with one (after blank space and a sign; "
       "\"-5.5 hours\" reads as -5.5). A text without one, or a value of another kind, reads "
       "as 0."},
      {"anyOf",
       ordered_json::array(
           {{{"type", "number"}},
            {{"$ref", defRef(kRealDef)}},
            {{"type", "string"}, {"pattern", fmt::format("^{}[+-]?([0-9]|\\.[0-9])", kSpace)}}})}};
  // Stricter than a number in two ways: a JSON number is refused, since the type is string only,
  // and the text must have a digit right after the optional sign, so "48 orders" passes but ".5"
  // does not.
  defs[kCountDef] = {
      {"title", "count"},
      {"description",
       "A text holding a whole number (\"48\"), read with the integer reading: a text that does "
       "not start with one reads as 0. A number is shown as its digits but is not the text the "
       "watch expects."},
      {"type", "string"},
      {"pattern", fmt::format("^{}[+-]?[0-9]", kSpace)}};
  // The outer group makes both anchors apply to both choices, a blank text or a full date and
  // time. Hours run from 01 to 12, so "00:15:00 AM" is refused.
  defs[kShownDateTimeDef] = {
      {"title", "shown date and time"},
      {"description",
       fmt::format("A date and time in \"{}\" (\"03/15/2024 02:05:59 PM\"), shown as "
                   "\"dd-MMM-yyyy | HH:mm\"; a blank text shows \"N/A\". A text that does not "
                   "match, or a day the calendar does not have, shows \"N/A\".{}",
                   kEstimatedTimePattern, kCanonical)},
      {"type", "string"},
      {"pattern", fmt::format("^({}|{} (0[1-9]|1[0-2]):[0-5][0-9]:[0-5][0-9] (AM|PM))$", kBlank,
                              calendarDay(true))}};
  // calendarDay alone would accept "01/01/1970", so the lookahead takes that one spelling out and
  // leaves the sentinel as the way to say there is no promise date. The sentinel is put into the
  // pattern as it is, so it must not contain characters special to regular expressions.
  defs[kPromiseDateDef] = {
      {"title", "promise date"},
      {"description",
       fmt::format("A date in \"{0}\" (\"03/15/2024\"), shown as \"dd-MMM-yyyy\"; \"{1}\" (or a "
                   "blank text) means no promise date and shows \"N/A\". A text that does not "
                   "match shows \"N/A\"; 1 January 1970 written any other way (\"01/01/1970\") "
                   "is shown as that date.{2}",
                   kPromiseDatePattern, kPromiseDateSentinel, kCanonical)},
      {"type", "string"},
      {"pattern", fmt::format("^({}|{}|(?!01/01/1970$){})$", kBlank, kPromiseDateSentinel,
                              calendarDay(true))}};
  // Unlike the shown dates this has no blank choice: an empty text is refused. Hours run from 00
  // to 23, and nothing may follow the seconds, so a zone suffix such as "Z" is refused.
  defs[kTimestampDef] = {
      {"title", "timestamp"},
      {"description",
       fmt::format("A date and time in \"{}\" (\"2024-03-15T14:05:59\"), read as an instant in "
                   "UTC to place the segment in time. A text that does not match cannot be "
                   "placed.{}",
                   kTimestampPattern, kCanonical)},
      {"type", "string"},
      {"pattern",
       fmt::format("^{}T([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$", calendarDay(false))}};
  // The boolean and number definitions link here, so a tagged real passes wherever a plain number
  // does. The three texts stand for values that JSON numbers cannot express.
  defs[kRealDef] = {
      {"title", "real"},
      {"description",
       "A real number in the tagged JSON form, where a whole-valued one keeps its kind: "
       "{\"$real\": 1.0}."},
      {"type", "object"},
      {"required", ordered_json::array({"$real"})},
      {"properties",
       {{"$real",
         {{"anyOf", ordered_json::array(
                        {{{"type", "number"}},
                         {{"enum", ordered_json::array({"NaN", "Infinity", "-Infinity"})}}})}}}}},
      {"additionalProperties", false}};
  return defs;
}

// readingDef names the definition of a reading of a single value (empty for the others, which
// the fields render themselves).
std::string_view readingDef(Reading reading) {
  // There is no default branch, so a compiler that warns about unhandled enumerators can point at
  // a new reading. An empty result must not reach defRef, which would make a link to nothing;
  // fieldSchema asks only for the readings named above the break.
  switch (reading) {
    case Reading::kBoolean:
      return kBooleanDef;
    case Reading::kNumber:
      return kNumberDef;
    case Reading::kCount:
      return kCountDef;
    case Reading::kShownDateTime:
      return kShownDateTimeDef;
    case Reading::kPromiseDate:
      return kPromiseDateDef;
    case Reading::kTimestamp:
      return kTimestampDef;
    case Reading::kPresence:
    case Reading::kText:
    case Reading::kRecord:
    case Reading::kRecordList:
      break;
  }
  return {};
}

// ---- Conditions on a dictionary ----

ordered_json conditionSchema(const Condition& condition) {
  // "required" is needed even when texts are given, because "properties" says nothing about an
  // absent key. With the enum alone, a dictionary without the key would satisfy the condition.
  ordered_json out = {{"required", ordered_json::array({condition.key})}};
  if (!condition.texts.empty()) {
    out["properties"][condition.key] = {{"enum", textArray(condition.texts)}};
  }
  return out;
}

// The prose counterpart of conditionSchema: both choose by whether texts is empty, so a change to
// what a condition means has to be made in both.
std::string conditionText(const Condition& condition) {
  if (condition.texts.empty()) return fmt::format("it holds \"{}\"", condition.key);
  return fmt::format("\"{}\" is {}", condition.key, quotedList(condition.texts));
}

// Two conditions read: "a" is "x", or it holds "b". The comma before "or" keeps them apart from
// the "or" that quotedList puts inside one condition.
std::string conditionsText(std::span<const Condition> conditions) {
  std::string out;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (i > 0) out += i + 1 == conditions.size() ? ", or " : ", ";
    out += conditionText(conditions[i]);
  }
  return out;
}

// ---- Records, fields and shapes ----

// SchemaBuilder renders shapes, and gives each record reached a definition of its own, in the
// order reached.
class SchemaBuilder {
 public:
  // shapeSchema is the object schema of a message or reply (records get definitions instead);
  // lead opens its description; the keys keyed are required besides the shape's own.
  ordered_json shapeSchema(const Shape& shape, std::string_view title = {}, std::string lead = {},
                           std::span<const std::string_view> keyed = {}) {
    // Members are added in the order a reader should meet them, since ordered_json keeps insertion
    // order in its output.
    ordered_json out = {{"title", title.empty() ? shape.name : title}};
    addSentence(lead, shapeText(shape));
    if (!lead.empty()) out["description"] = lead;
    out["type"] = "object";
    // Rendering the fields also registers the records they link to, so this call has an effect on
    // recordDefs beyond its result.
    ordered_json fields = fieldsSchema(shape, keyed);
    // There is an "else" but no "then": a dictionary that meets one of the conditions passes with
    // nothing checked, and the field rules apply to the rest.
    if (!shape.readsNothingWhen.empty()) {
      ordered_json any = ordered_json::array();
      for (const Condition& condition : shape.readsNothingWhen) {
        any.push_back(conditionSchema(condition));
      }
      out["if"] = {{"anyOf", any}};
      out["else"] = std::move(fields);
    } else if (!shape.readOnlyWith.empty()) {
      // The mirror case: the field rules sit under "then", so a dictionary without this key passes
      // unchecked.
      out["if"] = {{"required", ordered_json::array({shape.readOnlyWith})}};
      out["then"] = std::move(fields);
    } else {
      out.update(fields);
    }
    return out;
  }

  // recordDefs renders every record reached so far, and those they reach.
  ordered_json recordDefs() {
    ordered_json defs;
    // Rendering one record can append others to records_, so the loop goes by index and asks for
    // the size again at each step. A range-for would be invalidated by the append. The loop ends
    // because recordDef adds a shape only once.
    for (std::size_t i = 0; i < records_.size(); ++i) {
      defs[records_[i].second] = shapeSchema(*records_[i].first);
    }
    return defs;
  }

 private:
  // Shapes are told apart by address, not by name, so they have to stay in place while the builder
  // is in use. A shape is registered before it is rendered, which lets records refer to themselves
  // or to each other without endless recursion. Two shapes whose names reduce to the same
  // definition name would overwrite one another in recordDefs.
  std::string recordDef(const Shape& shape) {
    for (const auto& [known, name] : records_) {
      if (known == &shape) return name;
    }
    records_.emplace_back(&shape, defName(shape.name));
    return records_.back().second;
  }

  // Puts into words the conditions that shapeSchema and fieldsSchema express as "if" and "anyOf",
  // so that a reader of the description learns them without decoding the schema.
  static std::string shapeText(const Shape& shape) {
    std::string text;
    if (!shape.readsNothingWhen.empty()) {
      addSentence(text, sentence(fmt::format("the watch reads nothing of it when {}",
                                             conditionsText(shape.readsNothingWhen))));
    }
    if (!shape.readOnlyWith.empty()) {
      addSentence(text, sentence(fmt::format("the watch reads its keys only when it holds \"{}\"",
                                             shape.readOnlyWith)));
    }
    if (!shape.routes.empty()) {
      addSentence(text, sentence(fmt::format("the watch acts on it only when {}; otherwise {}",
                                             conditionsText(shape.routes), shape.unrouted)));
    }
    if (shape.fields.empty()) {
      addSentence(text, "The watch reads no key of it that can be wrong.");
    }
    return text;
  }

  // fieldsSchema: "required", "properties" (a key read by several fields holds all of them) and,
  // for a routed shape, the routes.
  ordered_json fieldsSchema(const Shape& shape, std::span<const std::string_view> keyed) {
    // The keys that select the message come first, and a field's key is added only if it is not
    // there yet, since JSON Schema wants the entries of "required" to be unique.
    ordered_json required = textArray(keyed);
    std::vector<std::string_view> keys;
    std::map<std::string_view, std::vector<const Field*>> byKey;
    for (const Field& field : shape.fields) {
      // The map sorts its keys, so the vector records the order in which the catalogue first names
      // each one; the properties are written in that order.
      if (byKey[field.key].empty()) keys.push_back(field.key);
      byKey[field.key].push_back(&field);
      if (field.need == Need::kRequired &&
          std::find(required.begin(), required.end(), field.key) == required.end()) {
        required.push_back(field.key);
      }
    }
    ordered_json out;
    if (!required.empty()) out["required"] = std::move(required);
    // An explicit object, so that a shape without fields yields {} and not null. It is stored even
    // when empty, which also makes the result an object that shapeSchema can merge.
    ordered_json properties = ordered_json::object();
    for (std::string_view key : keys) {
      const std::vector<const Field*>& fields = byKey[key];
      std::string text;
      for (const Field* field : fields) {
        for (const std::string& said : fieldSentences(*field)) addSentence(text, said);
      }
      // None of the fields had anything to say of the key, so it gets a stock sentence: one for a
      // key that selects the message, another for a key that may be left out.
      if (text.empty()) {
        text = std::find(keyed.begin(), keyed.end(), key) != keyed.end()
                   ? "The key the watch knows the message by."
                   : "Optional: nothing goes wrong without it.";
      }
      ordered_json property = {{"description", text}};
      // A single reading is merged next to the description. Several go under "allOf", because they
      // can use the same keyword, such as "$ref" or "type", and merging would let the last one
      // replace the others.
      if (fields.size() == 1) {
        property.update(fieldSchema(*fields.front()));
      } else {
        ordered_json all = ordered_json::array();
        for (const Field* field : fields) all.push_back(fieldSchema(*field));
        property["allOf"] = std::move(all);
      }
      properties[key] = std::move(property);
    }
    out["properties"] = std::move(properties);
    // With routes, a dictionary that matches none of them is refused. This takes up the "anyOf"
    // keyword of the schema, which messageSchema has to respect.
    if (!shape.routes.empty()) {
      ordered_json any = ordered_json::array();
      for (const Condition& route : shape.routes) any.push_back(conditionSchema(route));
      out["anyOf"] = std::move(any);
    }
    return out;
  }

  // A presence reading leaves the schema empty, which accepts a value of any kind. For the two
  // record readings field.shape must be set, as it is dereferenced without a test.
  ordered_json fieldSchema(const Field& field) {
    ordered_json out = ordered_json::object();
    switch (field.reading) {
      case Reading::kPresence:
        break;
      case Reading::kText:
        out["type"] = "string";
        if (!field.values.empty()) {
          // Only texts the watch treats as a fault are refused; others are told apart.
          out[field.otherValue.empty() ? "examples" : "enum"] = textArray(field.values);
        }
        break;
      case Reading::kRecord: {
        // Only a link is made here. recordDef notes the shape, and its definition is rendered
        // later by recordDefs.
        ordered_json record = {{"$ref", defRef(recordDef(*field.shape))}};
        if (field.emptyAllowed) {
          // Not an anyOf: a validator then names what the record lacks.
          out["type"] = "object";
          // An empty dictionary fails the "if" and passes, as there is no "then" for it; one with
          // at least one key must satisfy the record. The reference renderer recognises exactly
          // this form, with minProperties at 1, to print "an empty dictionary, or", so a change
          // here needs one there.
          out["if"] = {{"minProperties", 1}};
          out["then"] = std::move(record);
        } else {
          out.update(record);
        }
        break;
      }
      case Reading::kRecordList: {
        out["type"] = "array";
        ordered_json record = {{"$ref", defRef(recordDef(*field.shape))}};
        // "prefixItems" with one entry checks the first item and leaves the later ones free, while
        // "items" checks each of them. Both accept an empty array.
        if (field.firstItemOnly) {
          out["prefixItems"] = ordered_json::array({std::move(record)});
        } else {
          out["items"] = std::move(record);
        }
        break;
      }
      case Reading::kBoolean:
      case Reading::kNumber:
      case Reading::kCount:
      case Reading::kShownDateTime:
      case Reading::kPromiseDate:
      case Reading::kTimestamp:
        out["$ref"] = defRef(readingDef(field.reading));
        break;
    }
    return out;
  }

  // fieldSentences say what the watch does with the key, from what the catalogue knows of it.
  static std::vector<std::string> fieldSentences(const Field& field) {
    std::vector<std::string> out;
    if (field.reading == Reading::kPresence) out.emplace_back("Only whether it is there counts.");
    // The test on otherValue is the one fieldSchema uses to choose between "examples" and "enum",
    // so the sentence names a consequence exactly where other texts are refused.
    if (field.reading == Reading::kText && !field.values.empty()) {
      out.push_back(field.otherValue.empty()
                        ? sentence(fmt::format("the watch tells {} apart from other texts",
                                               quotedList(field.values)))
                        : sentence(fmt::format("the watch tells apart {}; any other text: {}",
                                               quotedList(field.values), field.otherValue)));
    }
    // The watch treats a container of the wrong kind like an absent one, so the two share a
    // sentence: "When it is missing or not an array, ..." for a record list. Other readings
    // describe a wrong kind through kindEffect.
    if (!field.missing.empty()) {
      const std::string_view when = field.reading == Reading::kRecord       ? " or not a dictionary"
                                    : field.reading == Reading::kRecordList ? " or not an array"
                                                                            : "";
      out.push_back(sentence(fmt::format("when it is missing{}, {}", when, field.missing)));
    }
    if (field.firstItemOnly) {
      out.push_back(sentence(fmt::format("its first item is also the {}", field.shape->name)));
    }
    if (field.emptyAllowed) out.emplace_back("An empty dictionary is a message of its own.");
    if (!field.kindEffect.empty()) {
      out.push_back(sentence(fmt::format("a value of another kind: {}", field.kindEffect)));
    }
    if (!field.badItem.empty()) {
      out.push_back(sentence(fmt::format("an item that is not a dictionary: {}", field.badItem)));
    }
    return out;
  }

  // Each record reached, with its definition name. Entries are only added, and their position
  // decides the order of the definitions.
  std::deque<std::pair<const Shape*, std::string>> records_;
};

// ---- Messages, in dispatch order ----

// OrderedMessage is a catalogued message with the keys that select it, from the watch's own
// dispatch order.
struct OrderedMessage {
  // The members are views and pointers, nothing is copied, so the catalogue and dispatch tables
  // behind them must outlive this value.
  std::string_view name;
  std::string_view does;
  const Shape* shape;
  std::span<const std::string_view> dispatchKeys;
};

// The order of the result carries meaning: messageSchema refuses the keys of later entries, and
// phoneMessageSchema turns the sequence into its if/else chain. A dispatch step for which the
// catalogue has no message is left out.
std::vector<OrderedMessage> messagesInDispatchOrder() {
  std::vector<OrderedMessage> out;
  for (const DispatchStep& step : dispatchOrder()) {
    if (const MessageKind* kind = protocol::phoneMessage(step.rule)) {
      out.push_back({kind->name, kind->does, kind->shape, step.keys});
    }
  }
  return out;
}

// Expects at least one key, as an "anyOf" may not be empty. The reference renderer reads the keys
// back from both forms, the plain "required" and the "anyOf" of them.
ordered_json dispatchCondition(const OrderedMessage& kind) {
  if (kind.dispatchKeys.size() == 1) {
    return {{"required", ordered_json::array({kind.dispatchKeys.front()})}};
  }
  ordered_json any = ordered_json::array();
  for (std::string_view key : kind.dispatchKeys) {
    any.push_back({{"required", ordered_json::array({key})}});
  }
  return {{"anyOf", any}};
}

bool reads(const Shape& shape, std::string_view key) {
  for (const Field& field : shape.fields) {
    if (field.key == key) return true;
  }
  return false;
}

// The suffix keeps a message apart from a record with the same catalogue name. Links and
// definitions both take their name from here: "orders page" gives "ordersPageMessage".
std::string messageDef(const OrderedMessage& kind) {
  return defName(kind.name) + "Message";
}

ordered_json messageSchema(SchemaBuilder& builder, std::span<const OrderedMessage> kinds,
                           std::size_t index) {
  const OrderedMessage& kind = kinds[index];
  const std::string name = fmt::format("{} message", kind.name);
  // With one key, that key can simply be required. With several, any one of them selects the
  // message, so none is required by itself and the choice is added as a condition below.
  const bool oneKey = kind.dispatchKeys.size() == 1;
  ordered_json out =
      builder.shapeSchema(*kind.shape, name,
                          sentence(fmt::format("a message holding {}: the watch {}",
                                               quotedList(kind.dispatchKeys), kind.does)),
                          oneKey ? kind.dispatchKeys : std::span<const std::string_view>());
  // The condition is itself an "anyOf" here, and a routed shape may already have one at this
  // level. Wrapping it in "allOf" keeps both in force.
  if (!oneKey) out["allOf"] = ordered_json::array({dispatchCondition(kind)});
  // The keys of later messages are ignored in this one, unless this one reads them itself.
  ordered_json& properties = out["properties"];
  // Only later messages are looked at: a message that also holds an earlier key is taken by that
  // earlier branch of the dispatch chain.
  for (std::size_t later = index + 1; later < kinds.size(); ++later) {
    for (std::string_view key : kinds[later].dispatchKeys) {
      // Without this test the refusal would overwrite the schema of a key this message does read.
      if (reads(*kind.shape, key)) continue;
      // "not" with an empty schema matches no value, so the mere presence of the key is refused.
      // The reference renderer gathers such keys by their description and prints the title beside
      // each, so the description is kept the same for all of them.
      properties[key] = {
          {"title", fmt::format("{} message", kinds[later].name)},
          {"description",
           "The key of a message later in dispatch order: the watch ignores it here, as only the "
           "first key in dispatch order counts."},
          {"not", ordered_json::object()}};
    }
  }
  return out;
}

ordered_json phoneMessageSchema(std::span<const OrderedMessage> kinds) {
  // Collects the keys of all messages in one list, for the description and for the top-level
  // "anyOf". That "anyOf" is what refuses a message with no known key, since the chain below would
  // let it through.
  std::vector<std::string_view> keys;
  ordered_json any = ordered_json::array();
  for (const OrderedMessage& kind : kinds) {
    for (std::string_view key : kind.dispatchKeys) {
      keys.push_back(key);
      any.push_back({{"required", ordered_json::array({key})}});
    }
  }
  ordered_json out = {
      {"title", "phone message"},
      {"description",
       sentence(fmt::format(
           "a message, or an application context, that the phone sends on its own. The watch "
           "applies the first message, in dispatch order, whose key it holds ({}); a message "
           "holding none of them does nothing",
           quotedList(keys)))},
      {"type", "object"},
      {"anyOf", any}};
  // The dispatch as a chain: if the first message's key, that message; else the next...
  ordered_json* link = &out;
  // The last step gets no "else". A parent is not touched again once link has moved into its
  // "else": ordered_json keeps members in a vector, so adding one to the parent could move the
  // child and leave link dangling.
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) link = &((*link)["else"] = ordered_json::object());
    (*link)["if"] = dispatchCondition(kinds[i]);
    (*link)["then"] = {{"$ref", defRef(messageDef(kinds[i]))}};
  }
  return out;
}

// ---- Requests and replies ----

std::string exchangeDef(const RequestKind& kind) {
  return defName(kind.name) + "Exchange";
}

ordered_json requestSchema(const RequestKind& kind) {
  // An empty match key marks the entry for all remaining requests, which puts no condition on the
  // dictionary.
  if (kind.match.key.empty()) return {{"description", "Any other request."}, {"type", "object"}};
  const Condition& match = kind.match;
  ordered_json out = {
      {"description", match.texts.empty() ? fmt::format("A request holding \"{}\".", match.key)
                                          : fmt::format("A request whose \"{}\" is {}.", match.key,
                                                        quotedList(match.texts))},
      {"type", "object"}};
  out.update(conditionSchema(match));
  return out;
}

ordered_json exchangeSchema(SchemaBuilder& builder, const RequestKind& kind) {
  // A request without a reply shape still gets a reply schema, because the reference renderer
  // looks up both "request" and "reply" in each exchange. The reply is written in place, while
  // records inside it become definitions.
  ordered_json reply = kind.reply ? builder.shapeSchema(*kind.reply)
                                  : ordered_json{{"title", "reply"},
                                                 {"description", "The watch only logs the reply."},
                                                 {"type", "object"}};
  const std::string does =
      kind.match.key.empty()
          ? "The watch's other requests, whose replies it reads alike, and the phone's reply."
          : fmt::format("The watch's \"{}\" request and the phone's reply.", kind.name);
  // Neither part is required here; exchangeChoice, which links to this definition, demands both.
  return {{"title", kind.name},
          {"description", does},
          {"type", "object"},
          {"properties", {{"request", requestSchema(kind)}, {"reply", std::move(reply)}}}};
}

ordered_json exchangeChoice(std::span<const RequestKind> kinds) {
  // "request" and "reply" are listed here again although the linked definitions describe them,
  // because "additionalProperties" sees only the properties beside it and would otherwise refuse
  // both.
  ordered_json out = {
      {"title", "request and reply"},
      {"description",
       "A request of the watch's and the phone's reply to it. The watch reads the reply as the "
       "reply to the first request below that the request matches."},
      {"type", "object"},
      {"required", ordered_json::array({"request", "reply"})},
      {"properties", {{"request", {{"type", "object"}}}, {"reply", {{"type", "object"}}}}},
      {"additionalProperties", false}};
  ordered_json* link = &out;
  // The first match wins, so a narrower request has to come before a broader one in the catalogue.
  // The entry without a key ends the chain with a bare link, and entries after it would not be
  // reached.
  for (const RequestKind& kind : kinds) {
    if (kind.match.key.empty()) {
      (*link)["$ref"] = defRef(exchangeDef(kind));
      break;
    }
    (*link)["if"] = {{"properties", {{"request", conditionSchema(kind.match)}}}};
    (*link)["then"] = {{"$ref", defRef(exchangeDef(kind))}};
    (*link)["else"] = ordered_json::object();
    // As in the message chain, "else" is the last member added before link moves into it, so the
    // pointer stays valid.
    link = &(*link)["else"];
  }
  return out;
}

}  // namespace

ordered_json protocolSchema() {
  const std::vector<OrderedMessage> kinds = messagesInDispatchOrder();
  const std::span<const RequestKind> requests = protocol::requestKinds();
  // One builder serves messages and exchanges alike, so a record used by both gets a single
  // definition.
  SchemaBuilder builder;

  ordered_json defs;
  // The reference renderer looks up "phoneMessage" and "exchange" by these names and prints
  // records and value kinds in the order of defs, so both the names and the sequence show in its
  // output.
  defs["phoneMessage"] = phoneMessageSchema(kinds);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    defs[messageDef(kinds[i])] = messageSchema(builder, kinds, i);
  }
  defs["exchange"] = exchangeChoice(requests);
  for (const RequestKind& kind : requests) defs[exchangeDef(kind)] = exchangeSchema(builder, kind);
  // This has to follow the messages and exchanges, since rendering those is what collects the
  // records. update replaces a definition of the same name, so record and reading names must not
  // clash with those already present.
  defs.update(builder.recordDefs());
  defs.update(readingDefs());

  // The definitions are moved in as the last member, after the parts that link to them; a "$ref"
  // is resolved by name, so the position does not matter to a validator.
  return {{"$schema", "https://json-schema.org/draft/2020-12/schema"},
          {"title", "Kestrava Watch phone protocol"},
          {"description",
           "What the phone may send the watch, and what the watch does with it: the messages the "
           "phone sends on its own, the watch's requests with the phone's replies, and the records "
           "inside them. Values are property-list values in tagged JSON (a real whose value is "
           "whole as {\"$real\": 1.0}, dates and data as {\"$date\": ...} and {\"$data\": ...}); "
           "plain JSON reads the same. A document lists messages and replies; each definition "
           "below also serves alone (#/$defs/phoneMessage, #/$defs/exchange). Keys the watch does "
           "not read are allowed."},
          {"type", "object"},
          {"properties",
           {{"messages",
             {{"description", "Messages and application contexts the phone sends on its own."},
              {"type", "array"},
              {"items", {{"$ref", defRef("phoneMessage")}}}}},
            {"replies",
             {{"description", "Requests of the watch's, each with the phone's reply."},
              {"type", "array"},
              {"items", {{"$ref", defRef("exchange")}}}}}}},
          {"additionalProperties", false},
          {"$defs", std::move(defs)}};
}

}  // namespace kestrava::sim
