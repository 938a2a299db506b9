// Record-value texts and date conversions, under more than one device time zone.
#include "text/new_common.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "text/posix_date_formatter.h"
#include "text/time_zones.h"

namespace kestrava {
namespace {

// ScopedTimeZone switches the device's zone for one test.
class ScopedTimeZone {
 public:
  // Changes the environment of the whole process, so no other thread may read it meanwhile. The
  // old value is copied into a string before setenv, which may invalidate the pointer that getenv
  // returned.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    // The reset has to follow the change to TZ, or the local zone could be taken from the old
    // value again.
    resetLocalTimeZone();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    resetLocalTimeZone();
  }

 private:
  // Empty when TZ was not set at all. That differs from TZ set to an empty string, so the
  // destructor removes the variable instead of writing "".
  std::optional<std::string> previous_;
};

// A null pointer, told apart from texts by its address. It expects no value at all, whereas "N/A"
// is a text that the formatting returns.
constexpr const char* kAbsent = nullptr;

struct FormatCase {
  const char* label;
  const char* key;
  PlistValue value;  // absent: the record lacks the key
  bool desc;
  bool lineBreak;
  const char* expected;  // kAbsent: no text
};

class RecordValueFormatting : public ::testing::TestWithParam<std::tuple<const char*, FormatCase>> {
};

TEST_P(RecordValueFormatting, ShowsTheTextTheScreensExpect) {
  const auto& [zone, c] = GetParam();
  ScopedTimeZone tz(zone);
  auto record = PlistDictionary::makeEditable();
  record->set(c.key, c.value);
  for (std::int64_t index : {0, 7}) {  // the index never matters
    const std::optional<std::string> got =
        NewCommon::getValueFromDictionaryforKey(c.key, index, c.desc, c.lineBreak, record);
    // The null case has to be split off first, because building a std::string from a null pointer
    // is undefined.
    if (c.expected == kAbsent) {
      EXPECT_FALSE(got.has_value())
          << c.label << " in " << zone << ": got \"" << got.value_or("") << "\"";
    } else {
      EXPECT_EQ(got, std::optional<std::string>(c.expected)) << c.label << " in " << zone;
    }
  }
}

// Blanks are collapsed first, then the placeholder is chosen, dates are converted by key, and the
// wrapping comes last: " 03/15/2024\t02:05:59  PM " becomes "03/15/2024 02:05:59 PM" and then
// "15-Mar-2024 | 14:05", and "abc" with both flags becomes "\n (abc)". The sentinel is matched as
// text, so 1/1/1970 gives N/A while 01/01/1970 converts as a date. A date text that does not fit
// its pattern gives no value, not N/A, even with both flags set.
const FormatCase kFormatCases[] = {
    {"absent value", "Customer", PlistValue(), false, false, "N/A"},
    {"empty value", "Customer", "", false, false, "N/A"},
    {"spaces only", "Customer", "   ", false, false, "N/A"},
    {"a tab only", "Customer", "\t", false, false, "N/A"},
    {"no-break and ideographic spaces only", "Customer", "\u00A0\u3000", false, false, "N/A"},
    {"blank on a new line", "Customer", " ", false, true, "\nN/A"},
    {"runs of spaces and tabs", "JobDescription", " \tPump  \t overhaul\u2003now \t", false, false,
     "Pump overhaul now"},
    {"a line feed is not blank", "Customer", "\n", false, false, "\n"},
    {"line feeds stay", "Customer", "Acme\n Corp", false, false, "Acme\n Corp"},
    {"line break", "Customer", "Acme Corp", false, true, "\nAcme Corp"},
    {"description", "Customer", "abc", true, false, " (abc)"},
    {"description and line break", "Customer", "abc", true, true, "\n (abc)"},
    {"promise-date sentinel", "PromiseDate", "1/1/1970", false, false, "N/A"},
    {"sentinel with blanks", "PromiseDate", " 1/1/1970 ", false, false, "N/A"},
    {"epoch promise date", "PromiseDate", "01/01/1970", false, false, "01-Jan-1970"},
    {"promise date", "PromiseDate", "03/15/2024", false, false, "15-Mar-2024"},
    {"promise date on the day clocks go forward", "PromiseDate", "03/10/2024", false, false,
     "10-Mar-2024"},
    {"promise date with trailing text", "PromiseDate", "03/15/2024x", false, false, kAbsent},
    {"impossible promise date", "PromiseDate", "02/30/2024", false, false, kAbsent},
    {"one-digit day", "PromiseDate", "3/1/2024", false, false, kAbsent},
    {"afternoon to 24-hour clock", "EstimatedStartTimeString", "03/15/2024 02:05:59 PM", false,
     false, "15-Mar-2024 | 14:05"},
    {"half past midnight", "EstimatedEndTimeString", "12/31/2024 12:30:00 AM", false, false,
     "31-Dec-2024 | 00:30"},
    {"noon", "EstimatedEndTimeString", "06/01/2024 12:00:00 PM", false, false,
     "01-Jun-2024 | 12:00"},
    {"inside the hour clocks skip", "EstimatedStartTimeString", "03/10/2024 02:30:00 AM", false,
     false, "10-Mar-2024 | 02:30"},
    {"inside the hour clocks repeat", "EstimatedStartTimeString", "11/03/2024 01:30:00 AM", false,
     false, "03-Nov-2024 | 01:30"},
    {"collapsed before converting", "EstimatedStartTimeString", " 03/15/2024\t02:05:59  PM ", false,
     false, "15-Mar-2024 | 14:05"},
    {"24-hour text where 12-hour is expected", "EstimatedStartTimeString", "03/15/2024 14:05:59 PM",
     false, false, kAbsent},
    {"time without seconds", "EstimatedEndTimeString", "03/15/2024 02:05 PM", false, false,
     kAbsent},
    {"unmatched date keeps no wrapping", "PromiseDate", "soon", true, true, kAbsent},
    {"integer shows its decimal text", "TotalRecords", PlistValue(std::int64_t{42}), false, false,
     "42"},
    {"real shows its decimal text", "TotalRecords", PlistValue(2.5), false, true, "\n2.5"},
    {"boolean is not text", "Customer", PlistValue(true), false, false, "N/A"},
    {"dictionary is not text", "Customer", PlistValue(PlistDictionary::make()), false, false,
     "N/A"},
};

// Each case expects the same text in all three zones. New York skips an hour on 10 March 2024 and
// repeats one on 3 November, and Tokyo is nine hours ahead of UTC, so a conversion that read in
// one zone and printed in another would show a shifted date or time.
INSTANTIATE_TEST_SUITE_P(Cases, RecordValueFormatting,
                         ::testing::Combine(::testing::Values("UTC", "America/New_York",
                                                              "Asia/Tokyo"),
                                            ::testing::ValuesIn(kFormatCases)));

// A null record is treated like one that lacks the key, and the line break still goes in front of
// the placeholder.
TEST(RecordValueFormatting, MissingRecordShowsPlaceholder) {
  EXPECT_EQ(NewCommon::getValueFromDictionaryforKey("Customer", 0, false, true, nullptr),
            std::optional<std::string>("\nN/A"));
}

// A run of blanks becomes one ASCII space, and runs at either end vanish. Carriage return and line
// feed are not blanks, so in "a \r\n b" they separate two runs of one space each and the text
// comes back unchanged.
TEST(RemoveWhitespace, CollapsesSpaceSeparatorsAndTabsOnly) {
  EXPECT_EQ(NewCommon::removewhitespace(""), "");
  EXPECT_EQ(NewCommon::removewhitespace(" \t "), "");
  EXPECT_EQ(NewCommon::removewhitespace("a\u00A0\u2009b\t\tc"), "a b c");
  EXPECT_EQ(NewCommon::removewhitespace("a \r\n b"), "a \r\n b");
  // Plain ASCII, already collapsed or one step from it.
  for (const auto& [in, out] :
       std::vector<std::pair<std::string, std::string>>{{"Pump overhaul now", "Pump overhaul now"},
                                                        {"Pump  overhaul", "Pump overhaul"},
                                                        {"Pump\toverhaul", "Pump overhaul"},
                                                        {" Pump", "Pump"},
                                                        {"Pump ", "Pump"},
                                                        {" ", ""}}) {
    EXPECT_EQ(NewCommon::removewhitespace(in), out) << "'" << in << "'";
  }
  // Zero-width space (Cf) and the line separator (Zl) are not space separators.
  EXPECT_EQ(NewCommon::removewhitespace("a\u200Bb\u2028c"), "a\u200Bb\u2028c");
  // An ill-formed byte is kept as it is.
  EXPECT_EQ(NewCommon::removewhitespace(" a\xFF  b "), "a\xFF b");
}

// ASCII is answered without ICU; every character must still be answered as ICU's category does.
TEST(RemoveWhitespace, AsciiWhitespaceIsTheSpaceSeparatorsAndTheTab) {
  // ICU files the tab under control characters, hence the separate test for it. Among these 128
  // characters only U+0020 is a space separator.
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(isWhitespace(c),
              c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR)
        << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

// The expected seconds fall on a whole minute, since the parse drops the seconds. No value means
// that the text or the zone must be rejected.
struct TimestampCase {
  const char* label;
  const char* text;
  const char* zone;
  std::optional<std::int64_t> expectedSeconds;  // since 1970, UTC
};

class Timestamps : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(Timestamps, ParseToTheMinute) {
  const TimestampCase& c = GetParam();
  ScopedTimeZone tz("America/New_York");  // the device's zone plays no part
  std::optional<PlistDate> got = NewCommon::datefromstring1(c.text, c.zone);
  if (!c.expectedSeconds) {
    EXPECT_FALSE(got.has_value()) << c.label;
    return;
  }
  ASSERT_TRUE(got.has_value()) << c.label;
  EXPECT_EQ(got->microsSinceUnixEpoch, *c.expectedSeconds * 1'000'000) << c.label;
}

// Seconds are cut, not rounded: 14:05:09 and 14:05:59 both give 1710511500. The zone argument
// decides the instant, so 08:00:30 in EDT, four hours behind UTC, becomes 12:00:00 UTC, or
// 1719835200. Anything after the seconds fails the parse, but a one-digit month is accepted here,
// unlike a one-digit day in the record dates.
INSTANTIATE_TEST_SUITE_P(
    Cases, Timestamps,
    ::testing::Values(
        // 2024-03-15 14:05:00 UTC
        TimestampCase{"seconds dropped", "2024-03-15T14:05:09", "UTC", 1710511500},
        TimestampCase{"whole minute", "2024-03-15T14:05:00", "UTC", 1710511500},
        TimestampCase{"last second of the minute", "2024-03-15T14:05:59", "UTC", 1710511500},
        TimestampCase{"space for the T", "2024-03-15 14:05:09", "UTC", std::nullopt},
        TimestampCase{"trailing zone designator", "2024-03-15T14:05:09Z", "UTC", std::nullopt},
        TimestampCase{"fractional seconds", "2024-03-15T14:05:09.5", "UTC", std::nullopt},
        TimestampCase{"empty text", "", "UTC", std::nullopt},
        TimestampCase{"one-digit month", "2024-3-15T14:05:09", "UTC", 1710511500},
        TimestampCase{"eastern abbreviation, summer time", "2024-07-01T08:00:30", "EDT",
                      1719835200},
        TimestampCase{"unknown abbreviation", "2024-03-15T14:05:09", "XYZ", std::nullopt}));

// The same text parses when the zone is UTC, so the zone name alone causes this failure, and the
// log quotes it.
TEST(Timestamps, UnknownAbbreviationIsLogged) {
  ScopedLogCapture log;
  EXPECT_FALSE(NewCommon::datefromstring1("2024-03-15T14:05:09", "Mars/Olympus").has_value());
  EXPECT_TRUE(log.sink().contains("unknown time zone abbreviation \"Mars/Olympus\""));
}

TEST(PosixDateFormatter, ParsesStrictlyInEnglishWhateverTheZone) {
  // No zone is set on the formatter below, so it works in the device's zone: 09:00 in Tokyo is
  // 00:00 UTC, or 1710460800.
  ScopedTimeZone tz("Asia/Tokyo");
  auto f = PosixDateFormatter::initWithLocale();
  ASSERT_NE(f, nullptr);
  f->setDateFormat("dd-MMM-yyyy HH:mm");
  const std::optional<PlistDate> date = f->dateFromString("15-Mar-2024 09:00");
  ASSERT_TRUE(date.has_value());
  EXPECT_EQ(date->microsSinceUnixEpoch, 1710460800LL * 1'000'000);  // 00:00 UTC
  EXPECT_EQ(f->stringFromDate(*date), "15-Mar-2024 09:00");
  // The parse must match English month names, use up the whole text and stay in range. A French
  // month and a trailing space fail, and day 32 is refused instead of rolling over into April.
  EXPECT_FALSE(f->dateFromString("15-mars-2024 09:00").has_value());
  EXPECT_FALSE(f->dateFromString("15-Mar-2024 09:00 ").has_value());
  EXPECT_FALSE(f->dateFromString("32-Mar-2024 09:00").has_value());
}

// In the second round the conversions meet formatters that have already been used, also after a
// text that failed to parse. State left behind by an earlier call would show as a difference from
// the fresh formatter.
TEST(NewCommon, ReusedFormattersGiveWhatFreshOnesGive) {
  const char* texts[] = {"03/15/2024 02:05:59 PM", "bad", "12/31/2024 12:30:00 AM",
                         "03/10/2024 02:30:00 AM"};
  for (int round = 0; round < 2; ++round) {
    for (const char* text : texts) {
      auto fresh = PosixDateFormatter::initWithLocale();
      fresh->setTimeZone(*timeZoneWithAbbreviation("UTC"));
      fresh->setDateFormat("MM/dd/yyyy hh:mm:ss a");
      std::optional<std::string> expected;
      // One fresh formatter serves both steps: it parses with the first pattern and is then
      // switched to the second to print. For "bad" the parse fails, expected stays empty, and the
      // conversion must give no value either.
      if (auto date = fresh->dateFromString(text)) {
        fresh->setDateFormat("dd-MMM-yyyy | HH:mm");
        expected = fresh->stringFromDate(*date);
      }
      EXPECT_EQ(NewCommon::stringtodatetimestring(text), expected) << text;
      // Interleave the other conversion so the cached formatters are shared across patterns.
      EXPECT_EQ(NewCommon::stringtodatestring("03/15/2024"),
                std::optional<std::string>("15-Mar-2024"));
    }
  }
}

}  // namespace
}  // namespace kestrava
