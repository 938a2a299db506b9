// The watch on the event streams: each snapshot whole, or patches from the one a stream sent
// last. A page that applies what it is sent, whether it followed from the start, joined late or
// lagged behind, holds the same watch as GET /api/snapshot.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json_text.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "sim/http/event_hub.h"
#include "sim/http/published_snapshot.h"
#include "sim/http/sim_server.h"
#include "sim/http/snapshot_feed.h"
#include "tests/support/collector.h"
#include "tests/support/fake_simulator_controls.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Labels differ only in name and text, so a change of wording between two watches alters a single
// value.
json label(const std::string& name, const std::string& text) {
  return json{{"name", name}, {"kind", "label"}, {"hidden", false}, {"text", text}};
}

// Leaves active false for every screen; watch() marks the top one.
json screen(const std::string& identifier, json objects, bool busy = false) {
  return json{{"identifier", identifier},
              {"class", identifier + "Controller"},
              {"busy", busy},
              {"active", false},
              {"objects", std::move(objects)}};
}

// firstRow titles row 0 and the index titles the others, so row 1 reads "4710431-1 Pump". Two
// lists of equal count with different firstRow therefore differ in one title. With a count of 0
// the rows are an empty array and firstRow goes unused.
json orderRows(int count, const std::string& firstRow) {
  json rows = json::array();
  for (int i = 0; i < count; ++i) {
    const std::string title = i == 0 ? firstRow : "47104" + std::to_string(30 + i) + "-1 Pump";
    rows.push_back(json{
        {"objects", json::array({label("Title", title),
                                 label("Times", "03/15/2024 08:00 AM To 03/15/2024 09:30 AM"),
                                 label("Job", "Pump station maintenance at the north site")})}});
  }
  return json{{"name", "OrderTable"}, {"kind", "table"}, {"hidden", false}, {"rows", rows}};
}

// Takes the stack from the bottom screen to the top one and needs at least one screen, since the
// active index is its size minus one. The stack is a copy, so marking the top screen leaves the
// caller's screens unchanged for use in later watches.
json watch(std::uint64_t sequence, json stack) {
  const auto top = stack.size() - 1;
  stack[top]["active"] = true;
  return json{{"sequence", sequence},
              {"stack", std::move(stack)},
              {"active", top},
              {"alert", nullptr},
              {"textInput", nullptr}};
}

// Works on its own copy, so session() can use the same screen both idle and busy.
json screenWithBusy(json screenValue, bool busy) {
  screenValue["busy"] = busy;
  return screenValue;
}

// A session as the watch publishes it: the menu, the orders list opening busy, its rows, a row
// changing, the next page asked for, back to the menu, and a reset to another home screen.
std::vector<json> session() {
  json menuItems = json::array();
  for (const char* item : {"Clock Out", "Start Meal", "Orders", "Started Task", "Messages",
                           "Worksite", "Settings", "Help"}) {
    // The size is read before the push, so the names run from menubutton1 to menubutton8.
    menuItems.push_back(label("menubutton" + std::to_string(menuItems.size() + 1), item));
  }
  const json home = screen("Home", json::array({label("DataLabel", "Welcome"),
                                                label("Started", "4710269-1 Engine will not start"),
                                                label("Menubutton", "Menu")}));
  const json menu = screen("Kestrava", menuItems);
  const json busyList = screen("AssignedOrders", json::array({orderRows(0, "")}), true);
  const json list = screen("AssignedOrders", json::array({orderRows(20, "4710421-1 Pump")}));
  const json changed = screen("AssignedOrders", json::array({orderRows(20, "4710421-1 Accepted")}));
  // Two labels replace three and the stack shrinks from two screens to one, so this step removes
  // elements as well as changing them. The characters "/~" are special in JSON Pointer paths but
  // stand here in a value, which must arrive unaltered.
  const json afterReset =
      screen("Home", json::array({label("DataLabel", "Shift handed over"), label("Note", "/~")}));
  // The sequence is the index plus one throughout, and the tests below count on that when they
  // expect i + 1.
  return {watch(1, json::array({home})),
          watch(2, json::array({home, menu})),
          watch(3, json::array({home, menu, busyList})),
          watch(4, json::array({home, menu, list})),
          watch(5, json::array({home, menu, changed})),
          watch(6, json::array({home, menu, screenWithBusy(changed, true)})),
          watch(7, json::array({home, menu})),
          watch(8, json::array({afterReset}))};
}

// The places in session() of a new page of rows, and of small changes of the large watch.
constexpr std::size_t kNewRows = 3;
// Index 4 is watch 5, which differs from watch 4 in its sequence and the title of the first of
// twenty rows.
constexpr std::size_t kRowChanged = 4;
// Index 5 is watch 6, where only the sequence and the top screen's busy flag differ.
constexpr std::size_t kBusy = 5;

// A page that has received nothing holds a null value and gets 0, a number session() never uses,
// so it can't be mistaken for a page that has a watch.
std::uint64_t sequenceOf(const json& snapshot) {
  return snapshot.is_object() ? snapshot.value("sequence", std::uint64_t{0}) : 0;
}

// Chains the snapshots, each made with its predecessor at hand, because a patch can only be
// offered from that one. The first has no predecessor.
std::vector<std::shared_ptr<const PublishedSnapshot>> published(const std::vector<json>& watches) {
  std::vector<std::shared_ptr<const PublishedSnapshot>> out;
  std::shared_ptr<const PublishedSnapshot> last;
  for (const json& w : watches) {
    last = PublishedSnapshot::after(last, dumpJson(w));
    out.push_back(last);
  }
  return out;
}

// Walks neighbouring pairs from index 1, the first that has a predecessor. Only the row change,
// the busy flag and the new rows have a required outcome; the other steps may offer a patch or
// not, but an offered one has to be right.
TEST(PublishedSnapshot, ItsPatchTakesTheSnapshotBeforeItToIt) {
  const auto watches = session();
  const auto snapshots = published(watches);
  for (std::size_t i = 1; i < snapshots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(snapshots[i]->place(), i + 1);
    EXPECT_EQ(snapshots[i]->text(), dumpJson(watches[i]));
    // At i = 1 the first snapshot is the direct predecessor and may have a patch, so this check
    // starts at 2.
    if (i > 1) {
      EXPECT_EQ(snapshots[i]->patchAfter(*snapshots[0]), nullptr) << "only after the one before";
    }
    const std::string* patch = snapshots[i]->patchAfter(*snapshots[i - 1]);
    if (i == kRowChanged || i == kBusy) {
      EXPECT_NE(patch, nullptr) << "a small change of a large watch goes as a patch";
    }
    if (i == kNewRows) {
      EXPECT_EQ(patch, nullptr) << "a new page of rows goes whole";
    }
    if (!patch) continue;
    const json change = json::parse(*patch);
    // The predecessor at index i - 1 carries sequence i, which is where the patch starts.
    EXPECT_EQ(change["from"], i);
    EXPECT_EQ(change["sequence"], i + 1);
    // patch() returns a changed copy, so the watch at i - 1 stays as it was.
    EXPECT_EQ(watches[i - 1].patch(change["patch"]), watches[i]) << *patch;
    EXPECT_LT(patch->size(), snapshots[i]->text().size());
  }
}

// Each text is 29 characters long, so half is about 14. Replacing x takes 10 characters for the
// new quoted value alone, before the operation and path around it, and the sequence changes too.
TEST(PublishedSnapshot, APatchLongerThanHalfTheWholeIsNotOffered) {
  const auto first = PublishedSnapshot::after(nullptr, R"({"sequence":1,"x":"abcdefgh"})");
  const auto second = PublishedSnapshot::after(first, R"({"sequence":2,"x":"ABCDEFGH"})");
  EXPECT_EQ(second->patchAfter(*first), nullptr);
}

// A stream that began with the first snapshot and is then handed what the hub has for it.
TEST(SnapshotFeed, SendsPatchesFromWhatItSentAndTheWholeAfterAGap) {
  const auto snapshots = published(session());
  struct Step {
    std::size_t published;  // index into snapshots
    const char* sent;       // "patch", "snapshot" or "" for nothing
  };
  // The expected event depends on what was sent last. After index 0, index 3 skips two snapshots
  // and goes whole; 4 follows 3 and goes as a patch; 3 again is older than 4 and sends nothing; 6
  // skips 5 and goes whole.
  const Step steps[] = {
      {0, ""},                 // the page began with it
      {kNewRows, "snapshot"},  // a gap: the ones before were dropped for a page lagging behind
      {kRowChanged, "patch"},
      {kNewRows, ""},           // heard before: the page has newer
      {kBusy + 1, "snapshot"},  // a gap again
  };
  SnapshotFeed feed(SnapshotFeed::kPatches, snapshots[0]);
  // The page carries over from step to step, so an error in one patch would also show in what
  // follows.
  json page = json::parse(snapshots[0]->text());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.published);
    const auto event = feed.eventFor(snapshots[step.published]);
    ASSERT_EQ(event ? event->name : "", step.sent);
    if (!event) continue;
    const json data = json::parse(event->data);
    // A patch event holds its operations under "patch", while the data of a snapshot event is the
    // watch itself.
    page = event->name == "patch" ? page.patch(data["patch"]) : data;
    EXPECT_EQ(dumpJson(page), snapshots[step.published]->text());
  }

  // A feed of whole snapshots sends even the one it was created with, where a feed of patches
  // sends nothing.
  SnapshotFeed whole(SnapshotFeed::kWhole, snapshots[0]);
  for (const auto& snapshot : snapshots) {
    const auto event = whole.eventFor(snapshot);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "snapshot");
    EXPECT_EQ(event->data, snapshot->text());
  }
}

// A page that lags behind keeps only the newest snapshot in its queue: its feed sends it whole.
TEST(SnapshotFeed, APageThatLaggedBehindGetsTheNewestWhole) {
  const auto snapshots = published(session());
  const auto hub = EventHub::create(1);
  auto stream = hub->subscribe();
  ASSERT_TRUE(stream);
  // The feed last sent index 4. Index 5 is displaced in the queue by index 6, so no patch from 4
  // fits and the newest must go whole.
  SnapshotFeed feed(SnapshotFeed::kPatches, snapshots[kRowChanged]);
  hub->publish(StreamEvent{"snapshot", "", snapshots[kBusy]});
  hub->publish(StreamEvent{"snapshot", "", snapshots[kBusy + 1]});
  // Both publishes have returned by now, so the event is already queued and no waiting is needed.
  auto queued = stream->next(0ms);
  ASSERT_TRUE(queued && queued->snapshot);
  EXPECT_FALSE(stream->next(0ms)) << "older snapshots wait no longer";
  const auto event = feed.eventFor(queued->snapshot);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "snapshot");
  EXPECT_EQ(event->data, snapshots[kBusy + 1]->text());
}

// StreamPage reads /api/events on a thread of its own as the page does: a "snapshot" is the
// watch, a "patch" must start from the watch held and is applied to it.
class StreamPage {
 public:
  StreamPage(int port, const std::string& path) {
    // The thread starts in the constructor's body, when all members are initialised, and copies
    // port and path because it outlives the constructor's arguments.
    reader_ = std::thread([this, port, path] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(10s);
      std::string pending;
      client.Get(path, [&](const char* data, std::size_t size) {
        // A chunk may end anywhere within an event, so the unfinished tail stays in pending until
        // the blank line that ends the event arrives.
        pending.append(data, size);
        for (auto end = pending.find("\n\n"); end != std::string::npos;
             end = pending.find("\n\n")) {
          take(pending.substr(0, end));
          pending.erase(0, end + 2);
        }
        // Returning false cancels the request, but this is reached only when data arrives. On a
        // quiet stream the reader ends when the server closes it or the read times out.
        return !stop_;
      });
    });
  }
  ~StreamPage() {
    stop_ = true;
    // Joining before the members are destroyed keeps the reader from using them afterwards.
    reader_.join();
  }

  // waitFor waits until the page holds the watch numbered sequence.
  bool waitFor(std::uint64_t sequence) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return taken_.waitFor(mu_, test_support::kPatience,
                          [&]() REQUIRES(mu_) { return sequenceOf(watch_) == sequence; });
  }
  json watch() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return watch_;
  }
  std::vector<std::string> events() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return events_;
  }
  std::vector<std::string> faults() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return faults_;
  }

 private:
  void take(const std::string& block) EXCLUDES(mu_) {
    std::string name;
    std::string data;
    std::size_t at = 0;
    while (at < block.size()) {
      auto end = block.find('\n', at);
      if (end == std::string::npos) end = block.size();
      const std::string line = block.substr(at, end - at);
      if (line.rfind("event: ", 0) == 0) name = line.substr(7);
      if (line.rfind("data: ", 0) == 0) data = line.substr(6);
      at = end + 1;
    }
    if (name != "snapshot" && name != "patch") return;
    MutexLock lock(mu_);
    taken_.notifyAll();
    events_.push_back(name);
    const json value = json::parse(data);
    if (name == "snapshot") {
      watch_ = value;
    } else if (value["from"] != sequenceOf(watch_)) {
      faults_.push_back("a patch from " + value["from"].dump() + " to the watch " +
                        std::to_string(sequenceOf(watch_)));
    } else {
      watch_ = watch_.patch(value["patch"]);
      if (value["sequence"] != sequenceOf(watch_)) faults_.push_back("patched " + data);
    }
  }

  std::thread reader_;
  std::atomic<bool> stop_{false};
  mutable Mutex mu_;
  CondVar taken_;  // an event was taken
  json watch_ GUARDED_BY(mu_);
  std::vector<std::string> events_ GUARDED_BY(mu_);
  std::vector<std::string> faults_ GUARDED_BY(mu_);
};

TEST(SnapshotStream, PagesFromTheStartAndLateJoinersEndWithTheSameWatch) {
  test_support::FakeSimulatorControls controls;
  const auto watches = session();
  controls.publish(watches[0]);
  // The pages end after the server, which ends their streams.
  std::unique_ptr<StreamPage> fromStart;
  std::unique_ptr<StreamPage> whole;
  std::unique_ptr<StreamPage> late;
  ServerOptions options;
  options.port = 0;
  options.staticDir = KESTRAVA_SIM_STATIC_DIR;
  SimulatorServer server(controls, options);
  ASSERT_TRUE(server.start().ok());

  fromStart = std::make_unique<StreamPage>(server.port(), "/api/events?patches=1");
  whole = std::make_unique<StreamPage>(server.port(), "/api/events");
  ASSERT_TRUE(fromStart->waitFor(1) && whole->waitFor(1));
  for (std::size_t i = 1; i < watches.size(); ++i) {
    controls.publish(watches[i]);
    // Each in turn, so that the first page is sent every change.
    ASSERT_TRUE(fromStart->waitFor(i + 1)) << "the page from the start at " << i + 1;
    if (i == 3) late = std::make_unique<StreamPage>(server.port(), "/api/events?patches=1");
  }
  ASSERT_TRUE(late && late->waitFor(watches.size()));
  ASSERT_TRUE(whole->waitFor(watches.size()));

  httplib::Client client("127.0.0.1", server.port());
  const auto now = client.Get("/api/snapshot");
  ASSERT_TRUE(now && now->status == 200);
  const json latest = json::parse(now->body);
  EXPECT_EQ(latest, watches.back());
  for (const StreamPage* page : {fromStart.get(), late.get(), whole.get()}) {
    EXPECT_EQ(page->watch(), latest);
    EXPECT_EQ(page->faults(), std::vector<std::string>{});
  }
  const auto sent = fromStart->events();
  EXPECT_EQ(sent.front(), "snapshot");
  EXPECT_GE(std::count(sent.begin(), sent.end(), "patch"), 2)
      << "the small changes of the large watch go as patches";
  EXPECT_EQ(late->events().front(), "snapshot") << "a page that joins late starts whole";
  const auto wholeSent = whole->events();
  EXPECT_EQ(std::count(wholeSent.begin(), wholeSent.end(), "patch"), 0)
      << "a stream that did not ask for patches gets whole snapshots only";
  server.stop();
}

}  // namespace
}  // namespace kestrava::sim
