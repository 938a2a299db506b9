// Helpers for tests that run both ends of the phone link in one process: a private temporary
// folder for the socket, a wait until both ends have nothing left in flight, and the harness that
// runs the phone session contract over the socket.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/phone_link/socket_phone_peer.h"
#include "platform/phone_link/socket_phone_session.h"
#include "tests/support/collector.h"

namespace kestrava::phone_link::test_support {

// TempFolder is a fresh folder with mode 0700, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrava-link-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string socketPath() const { return path_ + "/phone.sock"; }

 private:
  std::string path_;
};

using kestrava::test_support::eventually;

// fastOptions: a session for tests, quick to reconnect.
inline SocketSessionOptions fastOptions(const std::string& socketPath,
                                        std::chrono::milliseconds replyTimeout) {
  SocketSessionOptions options;
  options.socketPath = socketPath;
  options.replyTimeout = replyTimeout;
  options.firstReconnectDelay = std::chrono::milliseconds(5);
  options.maxReconnectDelay = std::chrono::milliseconds(20);
  return options;
}

// waitUntilQuiet returns once the two ends agree: both greeted with every frame written by one
// read by the other and nothing queued or running, or (while the phone refuses connections)
// neither greeted and both idle. Three agreeing looks in a row, so that a frame on its way
// between the looks is not missed. False when that never happens within the deadline.
inline bool waitUntilQuiet(const SocketPhoneSession& session, const SocketPhonePeer& phone,
                           std::chrono::seconds deadline = std::chrono::seconds(20)) {
  int agreeing = 0;
  return kestrava::test_support::eventually(
      [&] {
        const LinkStats w = session.stats();
        const LinkStats p = phone.stats();
        const bool quiet = p.accepting
                               ? w.greeted && p.greeted && w.framesSent == p.framesReceived &&
                                     p.framesSent == w.framesReceived && w.idle && p.idle
                               : !w.greeted && !p.greeted && w.idle && p.idle;
        agreeing = quiet ? agreeing + 1 : 0;
        return agreeing >= 3;
      },
      deadline, std::chrono::milliseconds(2));
}

// SocketHarness runs the phone session contract over a real socket, the phone answering on its
// handler thread or, with AnswerOnIoThread, on its I/O thread.
template <bool AnswerOnIoThread = false>
class SocketHarness {
 public:
  void start(std::chrono::milliseconds replyTimeout) {
    SocketPeerOptions options;
    options.socketPath = folder_.socketPath();
    options.answerOnIoThread = AnswerOnIoThread;
    auto phone = SocketPhonePeer::listen(options);
    ASSERT_TRUE(phone.ok()) << phone.message();
    phone_ = phone.value();
    session_ =
        std::make_shared<SocketPhoneSession>(fastOptions(folder_.socketPath(), replyTimeout));
  }
  PhoneSession& session() { return *session_; }
  PhonePeer& phone() { return *phone_; }
  void flush() { ASSERT_TRUE(waitUntilQuiet(*session_, *phone_)) << "the link never settled"; }

  ~SocketHarness() {
    session_.reset();
    phone_.reset();
  }

 private:
  TempFolder folder_;
  std::shared_ptr<SocketPhonePeer> phone_;
  std::shared_ptr<SocketPhoneSession> session_;
};

}  // namespace kestrava::phone_link::test_support
