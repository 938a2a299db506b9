// The record date conversions read canonical texts without ICU; every text, canonical or not,
// must convert exactly as the ICU formatter converts it.
#include "text/canonical_date_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/new_common.h"
#include "text/posix_date_formatter.h"
#include "text/time_zones.h"

namespace kestrava {
namespace {

constexpr const char* kDatePattern = "MM/dd/yyyy";
constexpr const char* kDateShown = "dd-MMM-yyyy";
constexpr const char* kTimePattern = "MM/dd/yyyy hh:mm:ss a";
constexpr const char* kTimeShown = "dd-MMM-yyyy | HH:mm";
constexpr std::int64_t kMicrosPerMinute = 60'000'000;

std::unique_ptr<PosixDateFormatter> utcFormatter(const char* pattern) {
  auto f = PosixDateFormatter::initWithLocale();
  f->setTimeZone(*timeZoneWithAbbreviation("UTC"));
  f->setDateFormat(pattern);
  return f;
}

// IcuConversion converts with ICU alone: a strict parse with one pattern, a print with the other.
class IcuConversion {
 public:
  IcuConversion(const char* from, const char* to)
      : parser_(utcFormatter(from)), printer_(utcFormatter(to)) {}

  std::optional<std::string> operator()(std::string_view text) const {
    const std::optional<PlistDate> date = parser_->dateFromString(text);
    if (!date) return std::nullopt;
    return printer_->stringFromDate(*date);
  }
  // input prints an instant in the pattern read; shown in the pattern printed.
  std::string input(PlistDate date) const { return parser_->stringFromDate(date); }
  std::string shown(PlistDate date) const { return printer_->stringFromDate(date); }

 private:
  std::unique_ptr<PosixDateFormatter> parser_;
  std::unique_ptr<PosixDateFormatter> printer_;
};

PlistDate utcMinute(std::int64_t unixSeconds) {
  return PlistDate{unixSeconds * 1'000'000};
}

struct Sweep {
  std::int64_t firstUnixSecond;  // a midnight
  std::int64_t days;
};

// Every minute of the sweeps' days goes through the date-and-time conversion without ICU and must
// give what ICU prints. Printing a million instants whole would take ICU half a minute, so ICU
// prints each day's date fields and each minute's time fields once (the seconds vary with the
// minute so every second value is read too), and the texts are joined as their patterns join them.
void expectEveryMinuteAgrees(const std::vector<Sweep>& sweeps) {
  const IcuConversion days(kDatePattern, kDateShown);
  const IcuConversion times("hh:mm:ss a", "HH:mm");
  std::vector<std::pair<std::string, std::string>> minutesOfDay;
  for (std::int64_t m = 0; m < 1440; ++m) {
    const PlistDate instant{m * kMicrosPerMinute + (m % 60) * 1'000'000};
    minutesOfDay.emplace_back(" " + times.input(instant), " | " + times.shown(instant));
  }
  std::size_t mismatches = 0;
  for (const Sweep& sweep : sweeps) {
    for (std::int64_t d = 0; d < sweep.days; ++d) {
      const PlistDate midnight = utcMinute(sweep.firstUnixSecond + d * 86400);
      const std::string dayText = days.input(midnight);
      const std::string dayShown = days.shown(midnight);
      std::string text;
      std::string shown;
      for (const auto& [timeText, timeShown] : minutesOfDay) {
        text.assign(dayText).append(timeText);
        shown.assign(dayShown).append(timeShown);
        const std::optional<std::string> fast = canonicalDateTimeText(text);
        if (fast != shown && ++mismatches <= 10) {
          ADD_FAILURE() << text << ": read without ICU as " << fast.value_or("nothing")
                        << ", ICU prints " << shown;
        }
      }
    }
  }
}

TEST(CanonicalDateText, EveryMinuteOfTwoYearsReadsAsIcuPrintsIt) {
  // 2023 and the leap year 2024: every month length, 12 AM and 12 PM of each day.
  expectEveryMinuteAgrees({{1672531200, 365 + 366}});
}

TEST(CanonicalDateText, YearEdgesAndLeapDaysOfOtherCenturiesReadAsIcuPrintsThem) {
  constexpr std::int64_t kTwoDays = 2;
  expectEveryMinuteAgrees({
      {-11676096000, kTwoDays},  // 01/01/1600, the first canonical year
      {-11670998400, kTwoDays},  // 02/29/1600 and 03/01/1600 (a leap century)
      {-8515324800, kTwoDays},   // 02/28/1700 and 03/01/1700 (no leap day)
      {-2209075200, kTwoDays},   // 12/31/1899 and 01/01/1900
      {946598400, kTwoDays},     // 12/31/1999 and 01/01/2000
      {951696000, kTwoDays},     // 02/28/2000 to 02/29/2000
      {4107456000, kTwoDays},    // 02/28/2100 and 03/01/2100
      {253402214400, 1},         // 12/31/9999, the last canonical day
  });
}

TEST(CanonicalDateText, SampledInstantsOfEveryCanonicalYearConvertAsIcuDoes) {
  const IcuConversion time(kTimePattern, kTimeShown);
  const IcuConversion date(kDatePattern, kDateShown);
  std::mt19937_64 random(20240229);
  std::uniform_int_distribution<std::int64_t> seconds(-11676096000, 253402300799);
  for (int i = 0; i < 3000; ++i) {
    const PlistDate instant = utcMinute(seconds(random));
    const std::string timeText = time.input(instant);
    const std::string dateText = date.input(instant);
    ASSERT_TRUE(canonicalDateTimeText(timeText).has_value()) << timeText;
    EXPECT_EQ(canonicalDateTimeText(timeText), time(timeText)) << timeText;
    ASSERT_TRUE(canonicalDateText(dateText).has_value()) << dateText;
    EXPECT_EQ(canonicalDateText(dateText), date(dateText)) << dateText;
  }
}

TEST(CanonicalDateText, KnownTextsConvert) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case times[] = {
      {"03/15/2024 02:05:59 PM", "15-Mar-2024 | 14:05"},
      {"01/01/2024 12:00:00 AM", "01-Jan-2024 | 00:00"},
      {"01/01/2024 12:59:59 PM", "01-Jan-2024 | 12:59"},
      {"02/29/2024 11:59:00 PM", "29-Feb-2024 | 23:59"},
      {"12/31/9999 01:00:00 AM", "31-Dec-9999 | 01:00"},
  };
  for (const Case& c : times) EXPECT_EQ(canonicalDateTimeText(c.text), c.shown) << c.text;
  const Case dates[] = {
      {"03/15/2024", "15-Mar-2024"}, {"02/29/2000", "29-Feb-2000"}, {"01/01/1600", "01-Jan-1600"}};
  for (const Case& c : dates) EXPECT_EQ(canonicalDateText(c.text), c.shown) << c.text;
}

// Texts outside the canonical spelling are left to ICU, which may still read some of them.
TEST(CanonicalDateText, OtherSpellingsAreLeftToIcu) {
  const char* times[] = {
      "03/15/2024 2:05:59 PM",  "03/15/2024 00:05:59 AM", "03/15/2024 13:05:59 PM",
      "03/15/2024 02:60:59 PM", "03/15/2024 02:05:60 PM", "03/15/2024 02:05:59 pm",
      "02/29/2023 02:05:59 PM", "03/15/2024 02:05:59PM",  "03/15/2024 02:05:59 PM ",
      "03/15/1599 02:05:59 PM", "03-15-2024 02:05:59 PM", "03/15/2024 02:05:59 XM"};
  for (const char* text : times) EXPECT_FALSE(canonicalDateTimeText(text).has_value()) << text;
  const char* dates[] = {"3/15/2024", "13/15/2024",  "00/15/2024", "04/31/2024", "02/29/1900",
                         "03/15/24",  "03/15/20245", "0x/15/2024", "",           "03/15/2024\n"};
  for (const char* text : dates) EXPECT_FALSE(canonicalDateText(text).has_value()) << text;
}

// mutations are texts near the canonical ones: every character replaced by a troublesome one,
// dropped or doubled, then random bytes.
std::vector<std::string> mutations(const std::vector<std::string>& seeds) {
  const std::string replacements[] = {
      "0",        "1",    "9",       "/", " ", ":", "A",  "P",
      "M",        "a",    "p",       "m", "-", "+", "\t", std::string(1, '\0'),
      "\xc2\xa0", "\xff", "\xd9\xa3"};
  std::vector<std::string> out;
  for (const std::string& seed : seeds) {
    for (std::size_t i = 0; i < seed.size(); ++i) {
      for (const std::string& r : replacements)
        out.push_back(seed.substr(0, i) + r + seed.substr(i + 1));
      out.push_back(seed.substr(0, i) + seed.substr(i + 1));
      out.push_back(seed.substr(0, i + 1) + seed.substr(i));
    }
  }
  std::mt19937 random(1582);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  for (int i = 0; i < 1000; ++i) {
    std::string text(length(random), '\0');
    for (char& c : text) c = static_cast<char>(byte(random));
    out.push_back(std::move(text));
  }
  return out;
}

TEST(NewCommonDates, EveryTextNearTheCanonicalOnesConvertsAsIcuAlone) {
  const IcuConversion time(kTimePattern, kTimeShown);
  const IcuConversion date(kDatePattern, kDateShown);
  for (const std::string& text : mutations(
           {"12/31/2024 12:59:59 AM", "02/29/2024 01:00:00 PM", "03/15/2024", "02/29/2000"})) {
    EXPECT_EQ(NewCommon::stringtodatetimestring(text), time(text)) << text;
    EXPECT_EQ(NewCommon::stringtodatestring(text), date(text)) << text;
  }
}

}  // namespace
}  // namespace kestrava
