// EventRecorder: listens on the default event center for the names a test cares about and keeps
// what arrives, from any thread.
#pragma once

#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/event_center.h"
#include "core/protocol_names.h"

namespace kestrava::test_support {

class EventRecorder {
 public:
  explicit EventRecorder(std::vector<std::string> names) : state_(std::make_shared<State>()) {
    for (auto& name : names) {
      EventCenter::defaultCenter().addObserver(state_, name,
                                               [state = state_.get()](const Notification& n) {
                                                 std::lock_guard lock(state->mu);
                                                 state->events.push_back(n);
                                               });
    }
  }
  ~EventRecorder() { EventCenter::defaultCenter().removeObserver(state_); }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  std::vector<Notification> events() const {
    std::lock_guard lock(state_->mu);
    return state_->events;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name);
    return out;
  }
  void clear() {
    std::lock_guard lock(state_->mu);
    state_->events.clear();
  }

 private:
  struct State {
    std::mutex mu;
    std::vector<Notification> events;
  };
  std::shared_ptr<State> state_;
};

// Every event name of the system, as the core lists them.
inline std::vector<std::string> allEventNames() {
  return {std::begin(names::kEvents), std::end(names::kEvents)};
}

}  // namespace kestrava::test_support
