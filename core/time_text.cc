// ISO-8601 time texts on Howard Hinnant's date library.
#include "core/time_text.h"

#include <date/date.h>
#include <fmt/format.h>

#include <cstdint>

namespace kestrava {
namespace {

// Converts between instants and ISO-8601 text in both directions. The writers give the date
// library a time of the precision they want printed, and isoTimeText appends its own trimmed
// fraction. The parser moves one cursor through the text with two small helpers, which advance it
// only on success, so a chain of calls stops at the first mismatch. It then checks ranges and the
// calendar before adding the fields up into a UTC instant. A number left by a failed read may be
// partial and must not be used.
bool readDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::string isoTimeText(MicroTime t) {
  using namespace std::chrono;
  // Split by hand: std::chrono::floor and comparing seconds with microseconds multiply the
  // seconds back into microseconds, which overflows for instants near the ends of the range.
  constexpr std::int64_t kMicrosPerSecond = 1'000'000;
  const std::int64_t micros = t.time_since_epoch().count();
  std::int64_t wholeSeconds = micros / kMicrosPerSecond;
  std::int64_t fraction = micros % kMicrosPerSecond;
  // Division truncates toward zero, so instants before 1970 need a borrow. For -1 microsecond it
  // gives 0 seconds and -1, which becomes -1 second and 999999: 23:59:59.999999 on the last day of
  // 1969.
  if (fraction < 0) {
    fraction += kMicrosPerSecond;
    --wholeSeconds;
  }
  std::string out = date::format("%FT%T", sys_seconds{seconds{wholeSeconds}});
  if (fraction != 0) {
    // Padding to six digits keeps the place value: 250000 gives ".250000", trimmed to ".25". The
    // fraction is not zero, so trimming stops at a digit before it can reach the point.
    out += fmt::format(".{:06}", fraction);
    while (out.back() == '0') out.pop_back();
  }
  return out + 'Z';
}

std::string isoTimeTextMillis(std::chrono::sys_time<std::chrono::milliseconds> t) {
  // %T prints as many decimals as the duration's precision has, which for milliseconds is three.
  return date::format("%FT%TZ", t);
}

std::string nowIsoTimeText() {
  return isoTimeTextMillis(
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

// The fields are read by hand rather than with date::parse, which takes fields of fewer digits
// and fractions of any length: the form is fixed here.
std::optional<MicroTime> parseIsoTime(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Only the shape is checked here: a month of 99 gets through and is refused further down.
  if (!readDigits(text, at, 4, y) || !expect(text, at, '-') || !readDigits(text, at, 2, mo) ||
      !expect(text, at, '-') || !readDigits(text, at, 2, d) || !expect(text, at, 'T') ||
      !readDigits(text, at, 2, h) || !expect(text, at, ':') || !readDigits(text, at, 2, mi) ||
      !expect(text, at, ':') || !readDigits(text, at, 2, s)) {
    return std::nullopt;
  }
  std::int64_t micros = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // A seventh digit is refused rather than rounded away, which also keeps micros below one
      // second.
      if (++digits > 6) return std::nullopt;
      micros = micros * 10 + (text[at] - '0');
      ++at;
    }
    if (digits == 0) return std::nullopt;
    // Scales the digits read to microseconds: ".25" gives 25 from two digits, and four more
    // factors of ten make 250000.
    for (int i = digits; i < 6; ++i) micros *= 10;
  }
  int offsetMinutes = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int oh = 0, om = 0;
    if (!readDigits(text, at, 2, oh) || !expect(text, at, ':') || !readDigits(text, at, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The sign covers hours and minutes together: "-05:30" is -330.
    offsetMinutes = sign * (oh * 60 + om);
  } else {
    // A text without a zone is refused, since it does not name one instant.
    return std::nullopt;
  }
  // Trailing characters are refused, and so are hour 24 and the leap second 60. No lower bounds
  // are needed because readDigits takes no sign.
  if (at != text.size() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                                 date::day{static_cast<unsigned>(d)}};
  // Catches month 13, day 0 and February 30.
  if (!ymd.ok()) return std::nullopt;
  // The offset is subtracted to reach UTC: 14:05+02:00 is 14 hours and 5 - 120 = -115 minutes, so
  // 12:05Z. Crossing midnight carries into the date by itself, and a four-digit year keeps the sum
  // well within 64-bit microseconds.
  return MicroTime{date::sys_days{ymd}.time_since_epoch() + hours{h} + minutes{mi - offsetMinutes} +
                   seconds{s} + microseconds{micros}};
}

}  // namespace kestrava
