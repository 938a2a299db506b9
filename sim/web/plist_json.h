// The JSON form of property-list values used by the simulator's HTTP API, its scenario files and
// its inspector: plain JSON where JSON has the kind, a one-key tagged object where it has not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/plist_value.h"

namespace kestrava::sim {

// The encoding (docs/simulator.md gives it with examples):
//   string     "text"                      boolean  true / false
//   integer    42 (a JSON number without fraction or exponent)
//   real       {"$real": 1.5}; not-a-number and infinities as {"$real": "NaN"}, "Infinity",
//              "-Infinity". When reading, a bare JSON number with a fraction or an exponent
//              (1.5, 2e3, 1.0) is a real too.
//   date       {"$date": "2024-03-15T14:05:00Z"}, UTC, with up to six fraction digits
//              ("...:00.250Z") when the instant has them; reading also takes "+02:00"-style offsets
//   data       {"$data": "<base64>"}
//   array      [ ... ]
//   dictionary { ... }; a dictionary whose only key starts with "$" is wrapped as {"$dict": {...}}
//              so that it is never taken for a tagged value
// JSON null has no property-list kind and is refused; so is any other one-key object whose key
// starts with "$".

// toTaggedJson renders value; an absent value becomes null.
nlohmann::json toTaggedJson(const PlistValue& value);

// PlistFromJson is a value read from JSON, or the reason it could not be read; error names the
// place in the document as a JSON pointer ("/Orders/0/Action: ...").
struct PlistFromJson {
  PlistValue value;
  std::string error;
  bool ok() const { return error.empty(); }
};

// fromTaggedJson reads a value in the encoding above. Containers it builds are fixed.
PlistFromJson fromTaggedJson(const nlohmann::json& json);

// dictionaryFromTaggedJson reads a value that must be a dictionary (a phone message, say).
PlistFromJson dictionaryFromTaggedJson(const nlohmann::json& json);

// parseJsonText parses text as JSON; when it is not JSON, empty, with *error saying
// "not valid JSON: parse error at line 1, column 2: ...".
std::optional<nlohmann::json> parseJsonText(std::string_view text, std::string* error);

// dumpJson renders json on one line (indent < 0) or indented; invalid UTF-8 in texts from the
// phone is replaced rather than refused.
std::string dumpJson(const nlohmann::json& json, int indent = -1);

}  // namespace kestrava::sim
