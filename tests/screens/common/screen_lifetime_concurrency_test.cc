// Screens end on the main thread: a reply, an HTTP answer or any other thread that held a screen
// last never runs its destructor, however the phone and the host race.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "core/phone_session/in_process_session.h"
#include "core/testing/scripted_http_client.h"
#include "tests/support/collector.h"
#include "tests/support/screen_world.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;
using test_support::ScreenWorld;

// Where each Asker ended, and whether any handler reached one.
struct Ends {
  test_support::Collector<std::thread::id> threads;
  std::atomic<int> handled{0};
};
Ends* ends = nullptr;

// Asker asks the phone and the HTTP client as it comes into view.
class Asker : public WKInterfaceController {
 public:
  ~Asker() override { ends->threads.add(std::this_thread::get_id()); }
  void willActivate() override {
    request<Asker>(
        PlistDictionary::make({{"ServiceCall", "GetServiceOrders"}}),
        [](Asker&, const PlistDictionaryPtr&) { ++ends->handled; },
        [](Asker&, const PhoneError&) { ++ends->handled; }, inLine);
    get<Asker>(HttpRequest("http://127.0.0.1:1/geocode/json"),
               [](Asker&, const HttpResult&) { ++ends->handled; });
  }
  static inline std::function<void(const PlistDictionaryPtr&)> inLine;
};

constexpr const char* kLayout = R"({
  "initialScreen": "Home",
  "screens": [
    {"identifier": "Home", "class": "Plain", "objects": []},
    {"identifier": "Asker", "class": "Asker", "objects": []}
  ]
})";

class ScreenLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    ends = &ends_;
    environment_.emplace(WatchEnvironment::Values{.session = session_, .httpClient = http_});
    session_->activateSession();
    registry_->registerClass<WKInterfaceController>("Plain", {});
    registry_->registerClass<Asker>("Asker", {});
    std::string error;
    ASSERT_TRUE(world_->show(kLayout, registry_, &error)) << error;
    // Registering made a sample of the class; only the screens the host makes count.
    ends_.threads.clear();
  }
  void TearDown() override {
    world_.reset();
    environment_.reset();
    Asker::inLine = nullptr;
    ends = nullptr;
  }

  // openAsker shows an Asker over the home screen; its requests are now held.
  void openAsker() {
    world_->host->screenAs<WKInterfaceController>(0)->pushControllerWithName("Asker");
    world_->queue->runUntilIdle();
  }
  void popAsker() {
    world_->host->screenAs<WKInterfaceController>(1)->popController();
    world_->queue->runUntilIdle();
  }

  Ends ends_;
  std::shared_ptr<InProcessSession> session_ = std::make_shared<InProcessSession>();
  std::shared_ptr<ScriptedHttpClient> http_ = std::make_shared<ScriptedHttpClient>();
  std::optional<WatchEnvironment> environment_;
  std::shared_ptr<ScreenClassRegistry> registry_ = std::make_shared<ScreenClassRegistry>();
  std::unique_ptr<ScreenWorld> world_ = std::make_unique<ScreenWorld>();
};

TEST_F(ScreenLifetime, AReplyDoesNotHoldTheScreenWhileItArrives) {
  std::promise<void> popped;
  std::promise<void> arrived;
  auto poppedDone = popped.get_future().share();
  Asker::inLine = [&arrived, poppedDone](const PlistDictionaryPtr&) {
    arrived.set_value();
    poppedDone.wait();  // the reply is on the delivery thread while the screen closes
  };
  openAsker();
  std::thread phone([&] { session_->phone()->replyToOldest(PlistDictionary::make()); });
  arrived.get_future().wait();
  popAsker();
  const std::vector<std::thread::id> ended = ends_.threads.items();
  popped.set_value();
  phone.join();
  ASSERT_EQ(ended.size(), 1u) << "the host let go of the screen: it ends at once";
  EXPECT_EQ(ended[0], std::this_thread::get_id());
  session_->flush();
  world_->queue->runUntilIdle();
  EXPECT_EQ(ends_.handled, 0) << "no handler runs for a screen that is gone";
}

TEST_F(ScreenLifetime, RepliesAndAnswersRacingPopsEndEveryScreenOnTheMainThread) {
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    openAsker();
    std::thread phone([&] {
      session_->phone()->replyToOldest(PlistDictionary::make());
      http_->answerOldest(HttpResponse{200, "{}"});
    });
    if (round % 2 == 0) std::this_thread::yield();
    popAsker();
    phone.join();
    session_->flush();
    http_->waitUntilIdle();
    world_->queue->runUntilIdle();
  }
  const auto ended = ends_.threads.items();
  ASSERT_EQ(ended.size(), static_cast<std::size_t>(kRounds));
  for (const auto& id : ended) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace kestrava
