// Property-list values to and from JSON, in two forms: tagged (every kind survives the trip; the
// simulator's HTTP API, scenario files and inspector) and plain (JSON's own kinds only; the phone
// stand-in's data set and test fixtures).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "core/plist_value.h"
#include "core/status.h"

namespace kestrava {

// The tagged form (docs/simulator.md gives it with examples):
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
//
// The plain form reads strings, integers, numbers with a fraction (reals), booleans, arrays and
// objects as the matching kinds; null is refused, and "$" keys are ordinary keys. Written plain,
// a real is a bare number (NaN and infinities become null), a date its text as in the tagged form
// and data its base64 text.
//
// Reading stops at the first value it cannot take, with the place as a JSON pointer
// ("/Orders/0/Action: ..."), and refuses documents nested deeper than kMaxJsonDepth.

// toTaggedJson and toPlainJson render value; an absent value becomes null.
nlohmann::json toTaggedJson(const PlistValue& value);
nlohmann::json toPlainJson(const PlistValue& value);

// fromTaggedJson and fromPlainJson read a value; the containers they build are fixed.
Result<PlistValue> fromTaggedJson(const nlohmann::json& json);
Result<PlistValue> fromPlainJson(const nlohmann::json& json);
// This form reads json found at the place at of a larger document, and names places from there.
Result<PlistValue> fromPlainJson(const nlohmann::json& json,
                                 const nlohmann::json_pointer<std::string>& at);

// dictionaryFromTaggedJson reads a value that must be a dictionary (a phone message, say).
Result<PlistDictionaryPtr> dictionaryFromTaggedJson(const nlohmann::json& json);

}  // namespace kestrava
