// Record-value formatting and date conversions, with per-thread reuse of ICU formatters.
#include "text/new_common.h"

#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <map>
#include <memory>

#include "core/log.h"
#include "text/canonical_date_text.h"
#include "text/posix_date_formatter.h"
#include "text/time_zones.h"

namespace kestrava {
namespace {

constexpr std::string_view kPlaceholder = "N/A";
constexpr std::string_view kPromiseDateShownPattern = "dd-MMM-yyyy";
constexpr std::string_view kEstimatedTimeShownPattern = "dd-MMM-yyyy | HH:mm";
constexpr std::string_view kConversionZone = "UTC";

// FormatterCache keeps this thread's formatters, one per pattern and zone abbreviation. Making an
// ICU formatter costs tens of microseconds and a page of rows runs dozens of conversions; a
// formatter's parse and print depend only on its pattern, locale and zone, so reuse gives the same
// results as a fresh one.
class FormatterCache {
 public:
  // formatter returns the formatter for pattern in the zone, or null when the zone is unknown.
  PosixDateFormatter* formatter(std::string_view pattern, std::string_view zoneAbbreviation) {
    std::string key;
    key.reserve(pattern.size() + zoneAbbreviation.size() + 1);
    key.append(pattern).push_back('\x1f');
    key.append(zoneAbbreviation);
    auto it = formatters_.find(key);
    if (it != formatters_.end()) return it->second.get();

    std::unique_ptr<icu::TimeZone> zone = timeZoneWithAbbreviation(zoneAbbreviation);
    if (!zone) return nullptr;
    std::unique_ptr<PosixDateFormatter> made = PosixDateFormatter::initWithLocale();
    if (!made) return nullptr;
    made->setDateFormat(pattern);
    made->setTimeZone(*zone);
    return formatters_.emplace(std::move(key), std::move(made)).first->second.get();
  }

 private:
  std::map<std::string, std::unique_ptr<PosixDateFormatter>, std::less<>> formatters_;
};

FormatterCache& threadFormatters() {
  thread_local FormatterCache cache;
  return cache;
}

// convert parses text with one pattern and prints the instant with another in one zone, so the
// wall-clock fields stay as they were. The zone is UTC rather than the device's: in the device's
// zone a strict parse rejects a wall-clock time that a daylight-saving change skips (and, where
// the change happens at midnight, a plain date), while UTC keeps every field of every valid text.
std::optional<std::string> convert(std::string_view text, std::string_view from,
                                   std::string_view to) {
  FormatterCache& cache = threadFormatters();
  PosixDateFormatter* parser = cache.formatter(from, kConversionZone);
  if (!parser) return std::nullopt;
  const std::optional<PlistDate> date = parser->dateFromString(text);
  if (!date) return std::nullopt;
  PosixDateFormatter* printer = cache.formatter(to, kConversionZone);
  if (!printer) return std::nullopt;
  return printer->stringFromDate(*date);
}

// forEachCodePoint calls f(start, end, c) for each UTF-8 sequence of text; an ill-formed byte
// comes as c < 0 and is never white space.
template <typename F>
void forEachCodePoint(std::string_view text, F f) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    f(static_cast<std::size_t>(start), static_cast<std::size_t>(i), c);
  }
}

// numberText is the decimal text of a number; nothing for any other kind, shown as "N/A".
std::optional<std::string> numberText(const PlistValue& value) {
  if (const std::int64_t* i = value.integer()) return fmt::format("{}", *i);
  if (const double* r = value.real()) return fmt::format("{}", *r);
  return std::nullopt;
}

}  // namespace

bool isWhitespace(char32_t c) {
  // Record texts are mostly ASCII, where the only space separator is U+0020; a page collapses
  // thousands of characters, so ICU's property lookup is kept for the rest.
  if (c < 0x80) return c == U' ' || c == U'\t';
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

namespace {

// Most record texts are ASCII words with single spaces between them, which collapsing leaves as
// they are.
bool collapsedAscii(std::string_view text) {
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return false;
  char previous = 0;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x80 || (isWhitespace(byte) && (ch != ' ' || previous == ' '))) return false;
    previous = ch;
  }
  return true;
}

}  // namespace

std::string NewCommon::removewhitespace(std::string_view text) {
  if (collapsedAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pieceStart = 0;
  bool inPiece = false;
  auto flush = [&](std::size_t end) {
    if (!inPiece) return;
    if (!out.empty()) out.push_back(' ');
    out.append(text.substr(pieceStart, end - pieceStart));
    inPiece = false;
  };
  forEachCodePoint(text, [&](std::size_t start, std::size_t, UChar32 c) {
    if (c >= 0 && isWhitespace(static_cast<char32_t>(c))) {
      flush(start);
    } else if (!inPiece) {
      pieceStart = start;
      inPiece = true;
    }
  });
  flush(text.size());
  return out;
}

// A strict ICU parse costs microseconds and a page shows dozens of dates, nearly all in the
// canonical spelling the phone sends; those are read at fixed positions, the rest by ICU.
std::optional<std::string> NewCommon::stringtodatestring(std::string_view text) {
  if (std::optional<std::string> shown = canonicalDateText(text)) return shown;
  return convert(text, kPromiseDatePattern, kPromiseDateShownPattern);
}

std::optional<std::string> NewCommon::stringtodatetimestring(std::string_view text) {
  if (std::optional<std::string> shown = canonicalDateTimeText(text)) return shown;
  return convert(text, kEstimatedTimePattern, kEstimatedTimeShownPattern);
}

std::optional<PlistDate> NewCommon::datefromstring1(std::string_view text,
                                                    std::string_view zoneAbbreviation) {
  if (zoneAbbreviation.empty()) {
    logLine("datefromstring1: no time zone abbreviation given");
    return std::nullopt;
  }
  PosixDateFormatter* parser = threadFormatters().formatter(kTimestampPattern, zoneAbbreviation);
  if (!parser) {
    logf("datefromstring1: unknown time zone abbreviation \"{}\"", zoneAbbreviation);
    return std::nullopt;
  }
  const std::optional<PlistDate> date = parser->dateFromString(text);
  if (!date) return std::nullopt;
  // Drop the seconds of the wall-clock time, read from the parsed instant rather than from fixed
  // text positions: strict parsing also takes a one-digit month or hour, which moves them.
  constexpr std::int64_t kMicrosPerMilli = 1000;
  constexpr std::int64_t kMillisPerMinute = 60'000;
  const UDate millis = static_cast<UDate>(date->microsSinceUnixEpoch / kMicrosPerMilli);
  int32_t rawOffset = 0;
  int32_t dstOffset = 0;
  UErrorCode status = U_ZERO_ERROR;
  parser->timeZone().getOffset(millis, false, rawOffset, dstOffset, status);
  if (U_FAILURE(status)) return std::nullopt;
  const std::int64_t wallMillis = static_cast<std::int64_t>(millis) + rawOffset + dstOffset;
  std::int64_t intoMinute = wallMillis % kMillisPerMinute;
  if (intoMinute < 0) intoMinute += kMillisPerMinute;
  return PlistDate{date->microsSinceUnixEpoch - intoMinute * kMicrosPerMilli};
}

std::optional<std::string> NewCommon::getValueFromDictionaryforKey(
    std::string_view key, std::int64_t /*index*/, bool desc, bool lineBreak,
    const PlistDictionaryPtr& record) {
  const PlistValue value = record ? record->get(key) : PlistValue();
  std::optional<std::string> result;
  // Text is collapsed where it lies; only a number is printed first.
  std::optional<std::string> printed;
  std::string_view text;
  if (const std::string* s = value.string()) {
    text = *s;
  } else if ((printed = numberText(value))) {
    text = *printed;
  }
  // Collapsing leaves nothing exactly when every character is white space.
  std::string collapsed = removewhitespace(text);
  if (collapsed.empty()) {
    result = std::string(kPlaceholder);
  } else if (key == "PromiseDate") {
    result = collapsed == kPromiseDateSentinel ? std::optional<std::string>(kPlaceholder)
                                               : stringtodatestring(collapsed);
  } else if (key == "EstimatedStartTimeString" || key == "EstimatedEndTimeString") {
    result = stringtodatetimestring(collapsed);
  } else {
    result = std::move(collapsed);
  }
  // A date that did not match stays absent: wrapping it would show a made-up text.
  if (!result) return std::nullopt;
  if (desc) result = fmt::format(" ({})", *result);
  if (lineBreak) result->insert(result->begin(), '\n');
  return result;
}

}  // namespace kestrava
