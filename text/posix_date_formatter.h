// PosixDateFormatter: a date formatter for TR35 patterns fixed to the "en_US_POSIX" locale, so a
// pattern reads and prints the same on every watch whatever the technician's language.
#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/plist_value.h"

U_NAMESPACE_BEGIN
class Locale;
class SimpleDateFormat;
class TimeZone;
U_NAMESPACE_END

namespace kestrava {

// posixLocale is the one "en_US_POSIX" locale of the process, made on first use (safe against
// concurrent first calls) and kept until the process ends.
const icu::Locale& posixLocale();

// PosixDateFormatter parses strictly: the whole text must match the pattern (no trailing text,
// no lenient field rolling), else no date results. Its time zone starts as the device's zone.
// Not safe for concurrent use; give each thread its own.
//
//   auto f = PosixDateFormatter::initWithLocale();
//   f->setDateFormat("MM/dd/yyyy");
//   std::optional<PlistDate> d = f->dateFromString("03/15/2024");
class PosixDateFormatter {
 public:
  // initWithLocale makes a formatter with the POSIX locale and an empty pattern.
  static std::unique_ptr<PosixDateFormatter> initWithLocale();

  ~PosixDateFormatter();
  PosixDateFormatter(const PosixDateFormatter&) = delete;
  PosixDateFormatter& operator=(const PosixDateFormatter&) = delete;

  void setDateFormat(std::string_view pattern);
  std::string dateFormat() const;

  // setTimeZone uses a copy of zone from now on.
  void setTimeZone(const icu::TimeZone& zone);
  const icu::TimeZone& timeZone() const;

  // dateFromString returns the instant the text names, or nothing when it does not match.
  std::optional<PlistDate> dateFromString(std::string_view text) const;
  // stringFromDate prints date with the pattern in the formatter's zone.
  std::string stringFromDate(PlistDate date) const;

 private:
  explicit PosixDateFormatter(std::unique_ptr<icu::SimpleDateFormat> format);
  std::unique_ptr<icu::SimpleDateFormat> format_;
};

}  // namespace kestrava
