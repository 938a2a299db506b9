// The POSIX date formatter on ICU's SimpleDateFormat.
#include "text/posix_date_formatter.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>

#include "core/log.h"
#include "text/time_zones.h"

namespace kestrava {
namespace {

// Wraps one strict ICU SimpleDateFormat that parses and prints in the POSIX locale. initWithLocale
// starts it with an empty pattern and the device's zone, so callers set a pattern, and a zone if
// they need another, before converting. Text crosses between UTF-8 and ICU's UTF-16, and dates
// between PlistDate's microseconds and UDate's milliseconds.
icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Dividing by a double keeps the part below a millisecond: 1500 microseconds become 1.5.
UDate toUDate(PlistDate date) {
  return static_cast<UDate>(date.microsSinceUnixEpoch) / 1000.0;
}

// Rounds to the nearest microsecond, since a product that lands just under a whole number would
// lose one if truncated.
PlistDate fromUDate(UDate date) {
  return PlistDate{static_cast<std::int64_t>(std::llround(date * 1000.0))};
}

}  // namespace

const icu::Locale& posixLocale() {
  static const icu::Locale locale("en_US_POSIX");
  return locale;
}

std::unique_ptr<PosixDateFormatter> PosixDateFormatter::initWithLocale() {
  UErrorCode status = U_ZERO_ERROR;
  auto format =
      std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(), posixLocale(), status);
  // A successful call may still report U_USING_FALLBACK_WARNING; only a failure counts.
  if (U_FAILURE(status)) {
    logf("date formatter: ICU could not make a formatter: {}", u_errorName(status));
    return nullptr;
  }
  format->setLenient(false);
  // The format takes ownership of the zone, hence the release.
  format->adoptTimeZone(localTimeZone().release());
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<PosixDateFormatter>(new PosixDateFormatter(std::move(format)));
}

PosixDateFormatter::PosixDateFormatter(std::unique_ptr<icu::SimpleDateFormat> format)
    : format_(std::move(format)) {}

// Defined here because the header only forward-declares SimpleDateFormat, and unique_ptr needs the
// complete type to delete it.
PosixDateFormatter::~PosixDateFormatter() = default;

void PosixDateFormatter::setDateFormat(std::string_view pattern) {
  format_->applyPattern(toUnicode(pattern));
}

std::string PosixDateFormatter::dateFormat() const {
  icu::UnicodeString pattern;
  format_->toPattern(pattern);
  std::string out;
  pattern.toUTF8String(out);
  return out;
}

void PosixDateFormatter::setTimeZone(const icu::TimeZone& zone) {
  format_->setTimeZone(zone);
}

// The reference points into the formatter and does not outlive it or the next setTimeZone.
const icu::TimeZone& PosixDateFormatter::timeZone() const {
  return format_->getTimeZone();
}

std::optional<PlistDate> PosixDateFormatter::dateFromString(std::string_view text) const {
  const icu::UnicodeString input = toUnicode(text);
  icu::ParsePosition position(0);
  // A failed parse returns 0, which is also the valid instant 1970-01-01 UTC, so success is judged
  // by position and not by the value. With "MM/dd/yyyy", "03/15/2024x" stops at index 10 of 11 and
  // is refused.
  const UDate date = format_->parse(input, position);
  // Even strict parsing stops happily before trailing text: the whole text must be read.
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length() || input.isEmpty()) {
    return std::nullopt;
  }
  return fromUDate(date);
}

std::string PosixDateFormatter::stringFromDate(PlistDate date) const {
  icu::UnicodeString printed;
  format_->format(toUDate(date), printed);
  std::string out;
  printed.toUTF8String(out);
  return out;
}

}  // namespace kestrava
