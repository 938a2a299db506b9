// The once-only responder shared by every phone peer.
#include "core/phone_session/phone_peer.h"

#include <atomic>

namespace kestrava {

// Copies of a responder share one State, so the first reply or fail on any copy settles the
// request. The atomic exchange lets exactly one caller see false, even across threads; an empty
// function still uses up the answer.
struct PhoneResponder::State {
  ReplyFn reply;
  FailFn fail;
  std::atomic<bool> answered{false};
};

PhoneResponder::PhoneResponder(ReplyFn reply, FailFn fail) : state_(std::make_shared<State>()) {
  state_->reply = std::move(reply);
  state_->fail = std::move(fail);
}

void PhoneResponder::reply(PlistDictionaryPtr reply) const {
  if (state_->answered.exchange(true)) return;
  if (state_->reply) state_->reply(std::move(reply));
}

void PhoneResponder::fail(const PhoneError& error) const {
  if (state_->answered.exchange(true)) return;
  if (state_->fail) state_->fail(error);
}

bool PhoneResponder::answered() const {
  return state_->answered.load();
}

}  // namespace kestrava
