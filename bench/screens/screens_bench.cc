// Benchmarks of the screen framework: building and rendering a snapshot of a full page of order
// rows (the simulator streams one after every change), drawing such a page from its records
// against two baselines for its dates, and the order list maintenance on a page.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "core/testing/manual_main_queue.h"
#include "core/watch_environment.h"
#include "platform/watch_host/watch_host.h"
#include "screens/common/order_list_maintenance.h"
#include "screens/common/order_row_text.h"
#include "text/posix_date_formatter.h"
#include "text/time_zones.h"

namespace kestrava {
namespace {

constexpr const char* kLayout = R"({
  "initialScreen": "List",
  "screens": [{"identifier": "List", "class": "Plain", "objects": [
    {"name": "OrderTable", "kind": "table", "rowTypes": ["Row"]},
    {"name": "NextButton", "kind": "button", "title": "Next"}
  ]}],
  "rowTypes": [{"rowType": "Row", "class": "AssignedOrderRowController", "objects": [
    {"name": "ActionBackground", "kind": "button", "objects": [{"name": "DataLabel", "kind": "label"}]}
  ]}]
})";

constexpr std::size_t kPageSize = 20;

// A host showing one screen whose table holds a page of styled rows.
struct PageWatch {
  PageWatch() {
    auto registry = std::make_shared<ScreenClassRegistry>();
    registry->registerClass<WKInterfaceController>("Plain", {});
    host = WatchHost::create(parseInterfaceLayout(kLayout, *registry).value(), registry);
    (void)host->start();
    auto& table = host->screenAt(0)->outlet<WKInterfaceTable>("OrderTable");
    table.setNumberOfRows(kPageSize, "Row");
    for (std::size_t i = 0; i < kPageSize; ++i) {
      auto row = table.rowControllerAtIndex<AssignedOrderRowController>(i);
      row->ActionBackground->setBackgroundColor(palette::kOrange);
      row->DataLabel->setAttributedText(
          {{"4711-" + std::to_string(i) + "\n", 12, palette::kWhite},
           {"15-Mar-2024 | 08:00", 13, palette::kWhite},
           {" To ", 13, std::nullopt},
           {"15-Mar-2024 | 10:00", 13, palette::kEndTimeRed},
           {"\nPump overhaul\nModel 7\nSpringfield, IL", 12, palette::kWhite}});
    }
    queue->runUntilIdle();
  }
  ~PageWatch() {
    host.reset();
    queue->runUntilIdle();
  }

  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  WatchEnvironment environment{{.mainQueue = queue}};
  std::shared_ptr<WatchHost> host;
};

void BM_SnapshotOfAPageOfRows(benchmark::State& state) {
  PageWatch watch;
  for (auto _ : state) benchmark::DoNotOptimize(watch.host->snapshot());
}
BENCHMARK(BM_SnapshotOfAPageOfRows);

void BM_SnapshotJsonOfAPageOfRows(benchmark::State& state) {
  PageWatch watch;
  const auto snapshot = watch.host->snapshot();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = toJsonText(snapshot);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SnapshotJsonOfAPageOfRows);

// orderRecords is a page of records as the phone sends them, each with its own planned times.
std::vector<PlistDictionaryPtr> orderRecords(bool withTimes) {
  std::vector<PlistDictionaryPtr> records;
  for (std::size_t i = 0; i < kPageSize; ++i) {
    auto record = PlistDictionary::makeEditable(
        {{"ServiceOrderNo", fmt::format(" {} ", 40000 + i)},
         {"ServiceOrderSegmentNo", std::to_string(i % 3 + 1)},
         {"JobDescription", "Replace the hydraulic pump seal and test under load"},
         {"ModelDescription", "Excavator 320 GC"},
         {"WorksiteAddress", PlistDictionary::make({{"City", "Lyon"}, {"State", "ARA"}})}});
    if (withTimes) {
      record->set("EstimatedStartTimeString",
                  fmt::format("06/{:02}/2024 {:02}:30:00 AM", i + 1, i % 12 + 1));
      record->set("EstimatedEndTimeString",
                  fmt::format("06/{:02}/2024 {:02}:15:00 PM", i + 1, (i + 5) % 12 + 1));
    }
    records.push_back(record);
  }
  return records;
}

// The runs of an assigned-order row that hold the planned start and end times.
constexpr std::size_t kStartRun = 1;
constexpr std::size_t kEndRun = 3;

// drawPage sets each row's text from its record and takes the snapshot the simulator sends;
// dateTexts, when given, puts the two time texts of row i into its runs.
template <typename DateTexts>
void drawPage(PageWatch& watch, const std::vector<PlistDictionaryPtr>& records,
              DateTexts dateTexts) {
  auto& table = watch.host->screenAt(0)->outlet<WKInterfaceTable>("OrderTable");
  for (std::size_t i = 0; i < records.size(); ++i) {
    StyledText text = assignedOrderRowText(records[i], i);
    dateTexts(i, text[kStartRun].text, text[kEndRun].text);
    table.rowControllerAtIndex<AssignedOrderRowController>(i)->DataLabel->setAttributedText(
        std::move(text));
  }
  watch.queue->runUntilIdle();
  benchmark::DoNotOptimize(watch.host->snapshot());
}

// The page as the list draws it: each time converted from the record.
void BM_PageOf20Drawn(benchmark::State& state) {
  PageWatch watch;
  const auto records = orderRecords(true);
  for (auto _ : state) drawPage(watch, records, [](std::size_t, std::string&, std::string&) {});
}
BENCHMARK(BM_PageOf20Drawn);

// The same page with its time texts worked out beforehand: the records carry no times and the
// rows get the texts the conversion gave.
void BM_PageOf20DrawnDatesPrecomputed(benchmark::State& state) {
  PageWatch watch;
  const auto withTimes = orderRecords(true);
  std::vector<std::pair<std::string, std::string>> shown;
  for (std::size_t i = 0; i < kPageSize; ++i) {
    const StyledText text = assignedOrderRowText(withTimes[i], i);
    shown.emplace_back(text[kStartRun].text, text[kEndRun].text);
  }
  const auto records = orderRecords(false);
  for (auto _ : state) {
    drawPage(watch, records, [&](std::size_t i, std::string& start, std::string& end) {
      start = shown[i].first;
      end = shown[i].second;
    });
  }
}
BENCHMARK(BM_PageOf20DrawnDatesPrecomputed);

// The same page with each time converted by an ICU formatter made for that one conversion.
void BM_PageOf20DrawnFreshFormatterPerDate(benchmark::State& state) {
  PageWatch watch;
  const std::unique_ptr<icu::TimeZone> utc = timeZoneWithAbbreviation("UTC");
  const auto withTimes = orderRecords(true);
  auto convert = [&](const PlistValue& value) {
    auto formatter = PosixDateFormatter::initWithLocale();
    formatter->setTimeZone(*utc);
    formatter->setDateFormat("MM/dd/yyyy hh:mm:ss a");
    const std::optional<PlistDate> date = formatter->dateFromString(*value.string());
    formatter->setDateFormat("dd-MMM-yyyy | HH:mm");
    return date ? formatter->stringFromDate(*date) : std::string("N/A");
  };
  const auto records = orderRecords(false);
  for (auto _ : state) {
    drawPage(watch, records, [&](std::size_t i, std::string& start, std::string& end) {
      start = convert(withTimes[i]->get("EstimatedStartTimeString"));
      end = convert(withTimes[i]->get("EstimatedEndTimeString"));
    });
  }
}
BENCHMARK(BM_PageOf20DrawnFreshFormatterPerDate);

PlistArrayPtr page() {
  std::vector<PlistValue> records;
  for (std::size_t i = 0; i < kPageSize; ++i) {
    records.push_back(PlistDictionary::makeEditable({{"ServiceOrderNo", " 4711 "},
                                                     {"ServiceOrderSegmentNo", std::to_string(i)},
                                                     {"EstimatedStartTime", "2024-03-15T08:00:00"},
                                                     {"EstimatedEndTime", "2024-03-15T10:00:00"},
                                                     {"Action", "Accepted"}}));
  }
  return PlistArray::makeEditable(std::move(records));
}

// The worst case of a one-segment change: the matching record is the last of the page.
void BM_OneSegmentChangeOnAPage(benchmark::State& state) {
  ExtensionDelegate delegate;
  const auto list = page();
  const auto target =
      PlistDictionary::make({{"ServiceOrderNo", "4711"},
                             {"ServiceOrderSegmentNo", std::to_string(kPageSize - 1)},
                             {"EstimatedStartTime", "2024-03-15T08:00:00"},
                             {"EstimatedEndTime", "2024-03-15T10:00:00"}});
  for (auto _ : state) {
    delegate.setSoarray(list);
    updateordersArraywithdict(delegate, target, PlistValue("Started"), list);
    benchmark::DoNotOptimize(delegate.soarray());
  }
}
BENCHMARK(BM_OneSegmentChangeOnAPage);

}  // namespace
}  // namespace kestrava
