// Benchmarks of the screen framework: building and rendering a snapshot of a full page of order
// rows (the simulator streams one after every change), and the order list maintenance on a page.
#include <benchmark/benchmark.h>

#include <string>

#include "core/testing/manual_main_queue.h"
#include "platform/watch_host/watch_host.h"
#include "screens/common/order_list_maintenance.h"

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
  PageWatch() : previous(setMainQueue(queue)) {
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
    setMainQueue(previous);
  }

  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  std::shared_ptr<MainQueue> previous;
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
