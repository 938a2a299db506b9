// EventRecorder: listens on the default event center for the names a test cares about and keeps
// what arrives, from any thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/event_center.h"
#include "core/protocol_names.h"
#include "tests/support/collector.h"

namespace kestrava::test_support {

class EventRecorder {
 public:
  explicit EventRecorder(std::vector<std::string> names) : state_(std::make_shared<State>()) {
    for (auto& name : names) {
      EventCenter::defaultCenter().addObserver(
          state_, name, [state = state_.get()](const Notification& n) { state->events.add(n); });
    }
  }
  ~EventRecorder() { EventCenter::defaultCenter().removeObserver(state_); }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  std::vector<Notification> events() const { return state_->events.items(); }
  // eventuallyHolds waits until at least n events have arrived.
  bool eventuallyHolds(std::size_t n) const { return state_->events.eventuallyHolds(n); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name);
    return out;
  }
  void clear() { state_->events.clear(); }

 private:
  struct State {
    Collector<Notification> events;
  };
  std::shared_ptr<State> state_;
};

// Every event name of the system, as the core lists them.
inline std::vector<std::string> allEventNames() {
  return {std::begin(names::kEvents), std::end(names::kEvents)};
}

}  // namespace kestrava::test_support
