// RecordingSession: a phone session that forwards to another one and keeps the requests that
// reached the phone, for tests that read what the watch asked.
#pragma once

#include <memory>
#include <vector>

#include "core/mutex.h"
#include "core/phone_session/forwarding_session.h"
#include "core/thread_annotations.h"

namespace kestrava {

// RecordingSession records each message sent through it while inner is reachable (what the phone
// receives; a send to an unreachable phone fails at once and is not recorded), then forwards it.
// Every other call, and every guarantee, is inner's. Safe from any thread.
//
//   auto phoneSession = std::make_shared<InProcessSession>();
//   auto recorder = std::make_shared<RecordingSession>(phoneSession);
//   WatchEnvironment environment({.session = recorder});
//   ...
//   EXPECT_TRUE(isText(recorder->lastRequest()->get("MenuAction"), "ClockIn"));
class RecordingSession final : public ForwardingSession {
 public:
  using ForwardingSession::ForwardingSession;

  void sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                   ErrorHandler errorHandler) override EXCLUDES(mu_);

  // requests: every recorded request, oldest first; lastRequest the newest (null when none).
  std::vector<PlistDictionaryPtr> requests() const EXCLUDES(mu_);
  PlistDictionaryPtr lastRequest() const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::vector<PlistDictionaryPtr> requests_ GUARDED_BY(mu_);
};

}  // namespace kestrava
