// The record date conversions, given any bytes: each must give what a strict ICU parse and print
// gives, whether or not the text is read without ICU.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "text/canonical_date_text.h"
#include "text/new_common.h"
#include "text/posix_date_formatter.h"
#include "text/time_zones.h"

namespace {

using kestrava::PosixDateFormatter;

// Compares the record date conversions with a reference that uses ICU alone, on arbitrary bytes.
// Each reference pairs a parsing formatter with a printing one, both in UTC so that the day cannot
// shift between them. Every input is tried both as a date and as a date with time. The full
// conversion must match the reference exactly, while the reader that avoids ICU is compared only
// when it gives an answer. A mismatch aborts the run through check.
std::unique_ptr<PosixDateFormatter> utcFormatter(const char* pattern) {
  auto f = PosixDateFormatter::initWithLocale();
  kestrava::fuzz::check(f != nullptr, "ICU makes a date formatter");
  f->setTimeZone(*kestrava::timeZoneWithAbbreviation("UTC"));
  f->setDateFormat(pattern);
  return f;
}

// IcuConversion converts with ICU alone.
struct IcuConversion {
  std::unique_ptr<PosixDateFormatter> parser;
  std::unique_ptr<PosixDateFormatter> printer;

  std::optional<std::string> operator()(std::string_view text) const {
    const std::optional<kestrava::PlistDate> date = parser->dateFromString(text);
    // A refused text gives empty, which takes part in the comparison like any other result.
    if (!date) return std::nullopt;
    return printer->stringFromDate(*date);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrava::fuzz::quietLog();
  // Static, so the formatters are built on the first input and reused for later ones.
  static const IcuConversion dates{utcFormatter("MM/dd/yyyy"), utcFormatter("dd-MMM-yyyy")};
  // Seconds must be present in the input but are not printed, and the clock changes from 12 to 24
  // hours: "02:05:09 PM" comes out as "14:05".
  static const IcuConversion times{utcFormatter("MM/dd/yyyy hh:mm:ss a"),
                                   utcFormatter("dd-MMM-yyyy | HH:mm")};
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> date = dates(text);
  // Two empty optionals are equal, so both sides must also refuse the same texts.
  kestrava::fuzz::check(kestrava::NewCommon::stringtodatestring(text) == date,
                        "a date converts as ICU converts it");
  // Empty here means only that the text was not read this way, so it is no mismatch.
  if (const std::optional<std::string> fast = kestrava::canonicalDateText(text)) {
    kestrava::fuzz::check(fast == date, "a date read without ICU is the one ICU reads");
  }

  const std::optional<std::string> time = times(text);
  kestrava::fuzz::check(kestrava::NewCommon::stringtodatetimestring(text) == time,
                        "a date and time converts as ICU converts it");
  if (const std::optional<std::string> fast = kestrava::canonicalDateTimeText(text)) {
    kestrava::fuzz::check(fast == time, "a date and time read without ICU is the one ICU reads");
  }
  return 0;
}
