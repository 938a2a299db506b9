// NewCommon: the display texts of record values and the date conversions behind them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/plist_value.h"

namespace kestrava {

// The spellings record dates are read in, and the promise date that means "none" (shown "N/A").
inline constexpr std::string_view kPromiseDatePattern = "MM/dd/yyyy";
inline constexpr std::string_view kEstimatedTimePattern = "MM/dd/yyyy hh:mm:ss a";
inline constexpr std::string_view kTimestampPattern = "yyyy-MM-dd'T'HH:mm:ss";
inline constexpr std::string_view kPromiseDateSentinel = "1/1/1970";

// NewCommon is a set of class operations, free of state of their own and safe from any thread.
// Each thread keeps its own date formatters for reuse; results are those of a fresh formatter.
// Dates spelled canonically are read without ICU (text/canonical_date_text.h), with the same
// results.
class NewCommon {
 public:
  NewCommon() = delete;

  // getValueFromDictionaryforKey is the display text of record[key]: "N/A" for an absent or
  // blank value, white space collapsed, "PromiseDate" shown as "dd-MMM-yyyy" ("1/1/1970" is
  // "N/A"), "EstimatedStartTimeString"/"EstimatedEndTimeString" as "dd-MMM-yyyy | HH:mm".
  // desc wraps the text as " (text)", lineBreak puts a line feed before it. A number shows as its
  // decimal text; any other kind that is not text shows as "N/A". Absent only when a date value
  // does not match its pattern. index is accepted and not used.
  //
  //   NewCommon::getValueFromDictionaryforKey("Customer", 0, false, true, record)  // "\nAcme"
  static std::optional<std::string> getValueFromDictionaryforKey(std::string_view key,
                                                                 std::int64_t index, bool desc,
                                                                 bool lineBreak,
                                                                 const PlistDictionaryPtr& record);

  // removewhitespace drops leading and trailing white space and turns every inner run of it into
  // one space. White space is Unicode category Zs and the tab; line breaks are kept.
  static std::string removewhitespace(std::string_view text);

  // stringtodatestring turns "MM/dd/yyyy" into "dd-MMM-yyyy" ("03/15/2024" → "15-Mar-2024"), or
  // nothing when the text does not match.
  static std::optional<std::string> stringtodatestring(std::string_view text);

  // stringtodatetimestring turns "MM/dd/yyyy hh:mm:ss a" into "dd-MMM-yyyy | HH:mm", keeping the
  // wall-clock time ("03/15/2024 02:05:59 PM" → "15-Mar-2024 | 14:05"), or nothing.
  static std::optional<std::string> stringtodatetimestring(std::string_view text);

  // datefromstring1 reads "yyyy-MM-dd'T'HH:mm:ss" in the zone an abbreviation names ("UTC") and
  // returns the instant truncated to the minute, or nothing when the text does not match. An
  // unknown abbreviation is logged and gives nothing.
  static std::optional<PlistDate> datefromstring1(std::string_view text,
                                                  std::string_view zoneAbbreviation);
};

// isWhitespace is true for the characters removewhitespace collapses: category Zs and U+0009.
bool isWhitespace(char32_t c);

}  // namespace kestrava
