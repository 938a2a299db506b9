// The recording phone session of the tests.
#include "core/testing/recording_session.h"

#include <utility>

namespace kestrava {

void RecordingSession::sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                                   ErrorHandler errorHandler) {
  // A null message is forwarded but not recorded, so a null lastRequest means that nothing was
  // recorded.
  if (message && isReachable()) {
    // Released before the forward below, so a handler that runs during the forward can call
    // requests() without blocking on mu_.
    MutexLock lock(mu_);
    requests_.push_back(message);
  }
  ForwardingSession::sendMessage(std::move(message), std::move(replyHandler),
                                 std::move(errorHandler));
}

std::vector<PlistDictionaryPtr> RecordingSession::requests() const {
  MutexLock lock(mu_);
  return requests_;
}

PlistDictionaryPtr RecordingSession::lastRequest() const {
  MutexLock lock(mu_);
  return requests_.empty() ? nullptr : requests_.back();
}

}  // namespace kestrava
