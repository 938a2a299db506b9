// Tests of the watch app's launch on the headless host.
#include "platform/watch_host/watch_start.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/extension.h"
#include "core/phone_session/in_process_session.h"
#include "core/testing/manual_main_queue.h"
#include "core/watch_environment.h"

namespace kestrava {
namespace {

class WatchStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The delegate starts as null because launching is expected to set it; the tests tell a launch
    // from a refusal by it.
    environment_.emplace(
        WatchEnvironment::Values{.mainQueue = queue_, .session = session_, .delegate = nullptr});
    registry_ = std::make_shared<ScreenClassRegistry>();
    // The classes are only declared, which is enough for the shipped layout to load.
    declareSystemScreenClasses(*registry_);
  }
  // The running watch goes first, then the queue and the session finish what they still hold, and
  // the environment they work in goes last.
  void TearDown() override {
    watch_ = RunningWatch{};
    queue_->runUntilIdle();
    session_->flush();
    environment_.reset();
  }

  std::shared_ptr<ManualMainQueue> queue_ = std::make_shared<ManualMainQueue>();
  std::shared_ptr<InProcessSession> session_ = std::make_shared<InProcessSession>();
  std::shared_ptr<ScreenClassRegistry> registry_;
  RunningWatch watch_;
  std::optional<WatchEnvironment> environment_;
};

TEST_F(WatchStartTest, LaunchesTheDelegateActivatesTheSessionAndShowsTheInitialScreen) {
  watch_ = startWatchExtension({registry_, defaultInterfaceLayoutPath(), false});
  ASSERT_TRUE(watch_.ok()) << watch_.error;
  EXPECT_EQ(WKExtension::sharedExtension().delegate(), watch_.delegate);
  // The activation may still be under way in the session, so it is flushed before reachability is
  // checked.
  session_->flush();
  EXPECT_TRUE(session_->isReachable()) << "the session was activated";
  auto snap = watch_.host->snapshot();
  ASSERT_EQ(snap.stack.size(), 1u);
  EXPECT_EQ(snap.stack[0].className, "InterfaceController");
  EXPECT_TRUE(snap.stack[0].active);
}

TEST_F(WatchStartTest, ARefusedLayoutStopsStartUpBeforeAnythingLaunches) {
  // An empty registry makes the shipped layout fail at its classes.
  auto strict = std::make_shared<ScreenClassRegistry>();  // knows no class
  watch_ = startWatchExtension({strict, defaultInterfaceLayoutPath(), false});
  EXPECT_FALSE(watch_.ok());
  EXPECT_NE(watch_.error.find("unknown class"), std::string::npos) << watch_.error;
  // A null delegate and an unreachable session show that the layout is checked before either is
  // touched.
  EXPECT_EQ(WKExtension::sharedExtension().delegate(), nullptr);
  EXPECT_FALSE(session_->isReachable());
}

}  // namespace
}  // namespace kestrava
