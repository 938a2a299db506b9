// ScriptedPhonePeer: the phone's end of a session with answers the chaos soak scripts: the phone
// answers, fails the request, or never answers (and perhaps answers much too late).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/mutex.h"
#include "core/phone_session/phone_peer.h"
#include "core/thread_annotations.h"

namespace kestrava::sim {

// ScriptedPhonePeer wraps the real peer; the phone (the stand-in) attaches to it as to any peer.
// Each request the watch sends is treated by the mode set when it arrives. Safe from any thread.
class ScriptedPhonePeer final : public PhonePeer {
 public:
  enum class Mode {
    kAnswer,       // the phone's handler answers
    kFail,         // the phone fails the request with an error
    kNeverAnswer,  // the request is held unanswered: the watch's reply time-out ends it
  };

  explicit ScriptedPhonePeer(std::shared_ptr<PhonePeer> inner);

  void setMode(Mode mode);
  // heldCount: requests held unanswered so far and not yet let go.
  std::size_t heldCount() const;
  // answerHeldLate hands the held requests to the phone's handler now, long after the watch gave
  // up on them; letHeldGo forgets them unanswered.
  void answerHeldLate();
  void letHeldGo();

  void setRequestHandler(PhoneRequestHandler handler) override;
  void sendMessageToWatch(PlistDictionaryPtr message) override;
  void sendApplicationContext(PlistDictionaryPtr context) override;
  void setReachable(bool reachable) override;

 private:
  struct Held {
    PlistDictionaryPtr request;
    PhoneResponder responder;
  };
  struct State {
    Mutex mu;
    Mode mode GUARDED_BY(mu) = Mode::kAnswer;
    PhoneRequestHandler handler GUARDED_BY(mu);
    std::vector<Held> held GUARDED_BY(mu);
  };

  const std::shared_ptr<PhonePeer> inner_;
  const std::shared_ptr<State> state_;
};

}  // namespace kestrava::sim
