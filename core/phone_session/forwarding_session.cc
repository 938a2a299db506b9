// The forwarding phone session.
#include "core/phone_session/forwarding_session.h"

#include <utility>

namespace kestrava {

// Passes each PhoneSession call to the wrapped session, moving arguments on where it can and
// adding no state or locking of its own. The delegate is registered with inner itself, so a
// subclass that wants to see delegate callbacks must override setDelegate.
ForwardingSession::ForwardingSession(std::shared_ptr<PhoneSession> inner)
    : inner_(std::move(inner)) {}

void ForwardingSession::setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) {
  inner_->setDelegate(std::move(delegate));
}

void ForwardingSession::activateSession() {
  inner_->activateSession();
}

bool ForwardingSession::isReachable() const {
  return inner_->isReachable();
}

void ForwardingSession::sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                                    ErrorHandler errorHandler) {
  inner_->sendMessage(std::move(message), std::move(replyHandler), std::move(errorHandler));
}

std::string ForwardingSession::describe() const {
  return inner_->describe();
}

}  // namespace kestrava
