// Date conversions of record values: a fresh ICU formatter per conversion against the per-thread
// formatters NewCommon reuses.
#include <benchmark/benchmark.h>

#include "text/new_common.h"
#include "text/posix_date_formatter.h"
#include "text/time_zones.h"

namespace kestrava {
namespace {

constexpr const char* kEstimatedTime = "03/15/2024 02:05:59 PM";

// One conversion as a formatter made for the call would do it.
void BM_FreshFormatterPerConversion(benchmark::State& state) {
  const std::unique_ptr<icu::TimeZone> utc = timeZoneWithAbbreviation("UTC");
  for (auto _ : state) {
    auto formatter = PosixDateFormatter::initWithLocale();
    formatter->setTimeZone(*utc);
    formatter->setDateFormat("MM/dd/yyyy hh:mm:ss a");
    std::optional<PlistDate> date = formatter->dateFromString(kEstimatedTime);
    formatter->setDateFormat("dd-MMM-yyyy | HH:mm");
    std::string shown = formatter->stringFromDate(*date);
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_FreshFormatterPerConversion);

void BM_ReusedFormatters(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<std::string> shown = NewCommon::stringtodatetimestring(kEstimatedTime);
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_ReusedFormatters);

// A page of twenty rows: two times and a promise date each, plus the plain texts.
void BM_PageOfRows(benchmark::State& state) {
  auto record = PlistDictionary::make({{"ServiceOrderNo", " 1042 "},
                                       {"EstimatedStartTimeString", kEstimatedTime},
                                       {"EstimatedEndTimeString", "03/15/2024 04:30:00 PM"},
                                       {"PromiseDate", "03/20/2024"},
                                       {"JobDescription", "Pump\toverhaul  now"}});
  const char* keys[] = {"ServiceOrderNo", "EstimatedStartTimeString", "EstimatedEndTimeString",
                        "PromiseDate", "JobDescription"};
  for (auto _ : state) {
    for (int row = 0; row < 20; ++row) {
      for (const char* key : keys) {
        benchmark::DoNotOptimize(
            NewCommon::getValueFromDictionaryforKey(key, row, false, true, record));
      }
    }
  }
}
BENCHMARK(BM_PageOfRows);

void BM_TimestampToMinute(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(NewCommon::datefromstring1("2024-03-15T14:05:09", "UTC"));
  }
}
BENCHMARK(BM_TimestampToMinute);

}  // namespace
}  // namespace kestrava
