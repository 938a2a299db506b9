// ISO-8601 time texts: the fraction written as the instant has it, and the fixed form read back.
#include "core/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kestrava {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::int64_t k20240315T1405 = 1710511500LL * 1000000;

TEST(TimeText, WritesTheFractionTheInstantHas) {
  EXPECT_EQ(isoTimeText(MicroTime{microseconds{k20240315T1405}}), "2024-03-15T14:05:00Z");
  EXPECT_EQ(isoTimeText(MicroTime{microseconds{k20240315T1405 + 120000}}),
            "2024-03-15T14:05:00.12Z");
  EXPECT_EQ(isoTimeText(MicroTime{microseconds{-1}}), "1969-12-31T23:59:59.999999Z");
  // The ends of the range, where seconds no longer convert back to microseconds: the time of day
  // and the fraction are right (the year lies beyond what the calendar library writes).
  EXPECT_TRUE(isoTimeText(MicroTime{microseconds{std::numeric_limits<std::int64_t>::min()}})
                  .ends_with("T19:59:05.224192Z"));
  EXPECT_TRUE(isoTimeText(MicroTime{microseconds{std::numeric_limits<std::int64_t>::max()}})
                  .ends_with("T04:00:54.775807Z"));
  EXPECT_EQ(isoTimeTextMillis(
                std::chrono::sys_time<milliseconds>{milliseconds{k20240315T1405 / 1000 + 120}}),
            "2024-03-15T14:05:00.120Z");
}

TEST(TimeText, ReadsTheFixedFormOnly) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> micros;
  };
  const Case cases[] = {
      {"2024-03-15T14:05:00Z", k20240315T1405},
      {"2024-03-15T14:05:00.000001Z", k20240315T1405 + 1},
      {"2024-03-15T16:05:00+02:00", k20240315T1405},
      {"2024-03-15T13:35:00.5-00:30", k20240315T1405 + 500000},
      {"2024-03-15T14:05:00", std::nullopt},           // no zone
      {"2024-03-15T14:05:00.1234567Z", std::nullopt},  // seven fraction digits
      {"2024-3-15T14:05:00Z", std::nullopt},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-03-15T24:00:00Z", std::nullopt},
      {"2024-03-15T14:05:00Z ", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = parseIsoTime(c.text);
    ASSERT_EQ(t.has_value(), c.micros.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(t->time_since_epoch().count(), *c.micros) << c.text;
    }
  }
}

}  // namespace
}  // namespace kestrava
