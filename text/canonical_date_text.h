// Conversions of the two record date forms without ICU, for texts in their canonical spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// canonicalDateText turns "MM/dd/yyyy" into "dd-MMM-yyyy" ("03/15/2024" → "15-Mar-2024") when
// the text is canonical: exactly two-digit month and day and a four-digit year from 1600, naming
// a day of the Gregorian calendar. Anything else gives nothing, and the caller asks the ICU
// formatter, which also reads the other spellings a strict parse accepts ("3/15/2024") and
// decides what they mean. For every canonical text the result is the ICU formatter's.
std::optional<std::string> canonicalDateText(std::string_view text);

// canonicalDateTimeText turns "MM/dd/yyyy hh:mm:ss a" into "dd-MMM-yyyy | HH:mm"
// ("03/15/2024 02:05:59 PM" → "15-Mar-2024 | 14:05") when the text is canonical: the date as
// above, hour 01 to 12, minute and second 00 to 59, one space before "AM" or "PM". Anything else
// gives nothing.
std::optional<std::string> canonicalDateTimeText(std::string_view text);

}  // namespace kestrava
