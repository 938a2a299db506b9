// The phone peer wrapper whose answers the chaos soak scripts.
#include "sim/chaos/scripted_phone_peer.h"

#include <utility>

namespace kestrava::sim {

ScriptedPhonePeer::ScriptedPhonePeer(std::shared_ptr<PhonePeer> inner)
    : inner_(std::move(inner)), state_(std::make_shared<State>()) {}

// Affects only requests that arrive afterwards: those already held stay held until answerHeldLate
// or letHeldGo takes them.
void ScriptedPhonePeer::setMode(Mode mode) {
  MutexLock lock(state_->mu);
  state_->mode = mode;
}

std::size_t ScriptedPhonePeer::heldCount() const {
  MutexLock lock(state_->mu);
  return state_->held.size();
}

void ScriptedPhonePeer::answerHeldLate() {
  std::vector<Held> held;
  PhoneRequestHandler handler;
  {
    // Take the list and copy the handler under the lock, then call it unlocked, so that a handler
    // may call back into this peer without deadlock. A request held meanwhile joins the fresh list
    // and waits for the next call.
    MutexLock lock(state_->mu);
    held = std::exchange(state_->held, {});
    handler = state_->handler;
  }
  // With no handler set, the requests just taken are dropped and heldCount no longer includes
  // them.
  if (!handler) return;
  for (auto& h : held) handler(std::move(h.request), std::move(h.responder));
}

void ScriptedPhonePeer::letHeldGo() {
  MutexLock lock(state_->mu);
  state_->held.clear();
}

void ScriptedPhonePeer::setRequestHandler(PhoneRequestHandler handler) {
  {
    // Stored before the inner peer gets its callback, so that even the first request finds the
    // handler.
    MutexLock lock(state_->mu);
    state_->handler = std::move(handler);
  }
  // The wrapper holds the state, not this peer: the inner peer may run it after we are gone.
  inner_->setRequestHandler([state = state_](PlistDictionaryPtr request, PhoneResponder responder) {
    PhoneRequestHandler phone;
    Mode mode = Mode::kAnswer;
    {
      MutexLock lock(state->mu);
      phone = state->handler;
      mode = state->mode;
      // Checked and held under one lock: once setMode has switched to another mode, no later
      // request can slip into held.
      if (mode == Mode::kNeverAnswer) {
        state->held.push_back(Held{std::move(request), std::move(responder)});
        return;
      }
    }
    if (mode == Mode::kFail) {
      responder.fail(PhoneError{PhoneError::kCodeDeliveryFailed, "the phone failed the request"});
    } else if (phone) {
      phone(std::move(request), std::move(responder));
    } else {
      responder.fail(PhoneError{PhoneError::kCodeDeliveryFailed, "the phone has no handler"});
    }
  });
}

// Traffic towards the watch passes straight through, whatever the mode.
void ScriptedPhonePeer::sendMessageToWatch(PlistDictionaryPtr message) {
  inner_->sendMessageToWatch(std::move(message));
}

void ScriptedPhonePeer::sendApplicationContext(PlistDictionaryPtr context) {
  inner_->sendApplicationContext(std::move(context));
}

void ScriptedPhonePeer::setReachable(bool reachable) {
  inner_->setReachable(reachable);
}

}  // namespace kestrava::sim
