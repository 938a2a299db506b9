// DelayedAnswers: the answers the link's conditions hold back for the watch, bounded in number
// and bytes, each answered when its delay ends or forgotten at once when the watch cannot take it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/mutex.h"
#include "core/phone_session/phone_peer.h"
#include "core/plist_value.h"
#include "core/serial_task_runner.h"
#include "core/status.h"
#include "core/task_runner.h"
#include "core/thread_annotations.h"

namespace kestrava::sim {

// DelayedAnswers keeps each delayed request with its responder until its delay ends, then hands
// it to the answer function, on the runner's thread. It holds at most kMaxAnswers requests and
// kMaxBytes of them (as requestBytes counts) for the watch: hold refuses one more, and the caller
// fails it at once, as a link whose queue is full does. dropAll forgets every one at once (the
// watch left, or the phone went out of range): their memory goes with them, and a delay that ends
// afterwards finds nothing. Safe from any thread.
//
//   DelayedAnswers delayed(runner, [](PlistDictionaryPtr request, PhoneResponder responder) {...});
//   if (Status held = delayed.hold(request, responder, 1500ms); !held.ok()) responder.fail(...);
class DelayedAnswers {
 public:
  static constexpr std::size_t kMaxAnswers = 1000;
  static constexpr std::size_t kMaxBytes = 8 << 20;

  using Answer = std::function<void(PlistDictionaryPtr request, PhoneResponder responder)>;

  // runner runs the delays; without one a thread of its own starts with the first delay.
  DelayedAnswers(std::shared_ptr<TaskRunner> runner, Answer answer);
  DelayedAnswers(const DelayedAnswers&) = delete;
  DelayedAnswers& operator=(const DelayedAnswers&) = delete;
  // Stops the own thread; an answer being given still completes.
  ~DelayedAnswers();

  // hold keeps request for delay; a refusal says which bound it would pass, and keeps nothing.
  Status hold(PlistDictionaryPtr request, PhoneResponder responder,
              std::chrono::milliseconds delay);
  // dropAll forgets every answer held and returns how many there were.
  std::size_t dropAll();
  // stop drops every answer and lets no other be held; once it returns none is being handed on
  // from the own thread.
  void stop();

  std::size_t count() const;
  std::size_t bytes() const;

  // requestBytes is what a request counts for against kMaxBytes: its texts, data, keys and a
  // little for every value (deep values past a nesting of 32 count as one value each).
  static std::size_t requestBytes(const PlistDictionaryPtr& request);

 private:
  struct Held {
    PlistDictionaryPtr request;
    PhoneResponder responder;
    std::size_t bytes = 0;
  };
  struct State {
    Mutex mu;
    std::map<std::uint64_t, Held> held GUARDED_BY(mu);
    std::uint64_t nextId GUARDED_BY(mu) = 1;
    std::size_t bytes GUARDED_BY(mu) = 0;
    bool stopped GUARDED_BY(mu) = false;
    // Whether the bound was reached and said so, so that a flood gives one log line.
    bool refusing GUARDED_BY(mu) = false;
  };

  static void due(const std::weak_ptr<State>& weak, std::uint64_t id, const Answer& answer);
  TaskRunner& runner();

  const std::shared_ptr<State> state_ = std::make_shared<State>();
  const std::shared_ptr<const Answer> answer_;
  const std::shared_ptr<TaskRunner> runner_;
  // Last: it stops before the state above goes.
  const std::unique_ptr<SerialTaskRunner> ownRunner_;
};

}  // namespace kestrava::sim
