// The five readings of a property-list value: the only ways the system tests or converts one.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/plist_value.h"

namespace kestrava {

// hasKey is true when key is among the dictionary's keys, whatever its value. A missing
// dictionary has no keys.
bool hasKey(const PlistDictionaryPtr& dict, std::string_view key);
bool hasKey(const PlistDictionary& dict, std::string_view key);

// isText is true only for a string equal to literal, character for character.
bool isText(const PlistValue& value, std::string_view literal);

// boolReading: a boolean is itself; a number is true when not zero; a string is true when,
// after leading white space, a sign and leading zeros, it goes on with Y, y, T, t or 1-9.
// Anything else, absent included, is false.
bool boolReading(const PlistValue& value);

// numberReading: a number as a double; a string's longest leading decimal number after white
// space (0 when there is none); anything else 0.
double numberReading(const PlistValue& value);

// integerReading: a number truncated toward zero; a string's leading decimal integer after
// white space and an optional sign (0 when there is none); anything else 0. Values beyond the
// 64-bit range saturate.
std::int64_t integerReading(const PlistValue& value);

// startsWithNumber: whether numberReading of the text (integerOnly: integerReading) finds a number
// at its start, rather than reading 0 for want of one.
bool startsWithNumber(std::string_view text, bool integerOnly);

}  // namespace kestrava
