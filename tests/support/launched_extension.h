// LaunchedExtension: a test fixture with the extension launched over an in-process phone
// session, as start-up does it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "core/extension.h"
#include "core/main_queue.h"
#include "core/phone_session/in_process_session.h"
#include "core/testing/recording_session.h"
#include "core/watch_environment.h"

namespace kestrava::test_support {

class LaunchedExtension : public ::testing::Test {
 protected:
  // launch installs a fresh in-process session as the default one (and mainQueue_, when a test
  // set one) and launches the extension.
  void launch(std::chrono::milliseconds replyTimeout = InProcessSession::kDefaultReplyTimeout) {
    session_ = std::make_shared<InProcessSession>(replyTimeout);
    phone_ = session_->phone();
    recorder_ = std::make_shared<RecordingSession>(session_);
    // The delegate in force now comes back at the end, in place of the one launched here.
    environment_.emplace(
        WatchEnvironment::Values{.mainQueue = mainQueue_ ? std::optional(mainQueue_) : std::nullopt,
                                 .session = recorder_,
                                 .delegate = WKExtension::sharedExtension().delegate()});
    delegate_ = launchExtension();
    session_->flush();
  }

  ~LaunchedExtension() override {
    if (!session_) return;
    session_->flush();
    environment_.reset();
  }

  std::shared_ptr<MainQueue> mainQueue_;
  std::shared_ptr<InProcessSession> session_;
  std::shared_ptr<InProcessPhone> phone_;
  // The default session: session_, recording the requests the phone received.
  std::shared_ptr<RecordingSession> recorder_;
  std::shared_ptr<ExtensionDelegate> delegate_;

 private:
  std::optional<WatchEnvironment> environment_;
};

}  // namespace kestrava::test_support
