// EventHub: fans the simulator's server-sent events (new snapshots, inspector lines) out to every
// open page, each through its own bounded queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "core/mutex.h"
#include "core/observer_list.h"
#include "core/thread_annotations.h"

namespace kestrava::sim {

class PublishedSnapshot;

// One server-sent event: its name ("snapshot", "inspector") and its one-line data. The hub's
// "snapshot" events carry the published snapshot instead of data: each stream sends it whole or
// as a patch (SnapshotFeed).
struct StreamEvent {
  std::string name;
  std::string data;
  std::shared_ptr<const PublishedSnapshot> snapshot = nullptr;
  // wireText is the event as it goes on the stream: "event: <name>\ndata: <data>\n\n".
  std::string wireText() const;
};

class EventHub;

// EventSubscription is one page's stream. Safe from any thread.
class EventSubscription {
 public:
  // next waits up to wait for the next event; empty on time-out or once closed.
  std::optional<StreamEvent> next(std::chrono::milliseconds wait) EXCLUDES(mu_);
  bool closed() const EXCLUDES(mu_);

  ~EventSubscription();
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;

 private:
  friend class EventHub;
  EventSubscription(std::weak_ptr<EventHub> hub, std::size_t queueLimit);
  // hear takes the hub's event, or, when there is none, the hub's closing.
  void hear(const StreamEvent* event) EXCLUDES(mu_);

  const std::weak_ptr<EventHub> hub_;
  const std::size_t queueLimit_;
  std::uint64_t token_ = 0;  // the subscription's place among the hub's observers
  mutable Mutex mu_;
  CondVar cv_;
  std::deque<StreamEvent> queue_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
};

// EventHub keeps at most maxSubscribers streams, so that open pages cannot take every worker of
// the HTTP server. A stream's queue holds at most queueLimit events: a page that does not keep up
// loses its oldest ones, and only the newest "snapshot" event waits (an older one is replaced).
// Safe from any thread.
class EventHub : public std::enable_shared_from_this<EventHub> {
 public:
  static std::shared_ptr<EventHub> create(std::size_t maxSubscribers, std::size_t queueLimit = 500);

  // subscribe opens a stream; null when maxSubscribers are open or the hub is closed.
  std::shared_ptr<EventSubscription> subscribe() EXCLUDES(mu_);
  void publish(const StreamEvent& event);
  // close ends every stream (their next returns empty at once) and refuses new ones.
  void close() EXCLUDES(mu_);
  std::size_t subscriberCount() const;

  EventHub(std::size_t maxSubscribers, std::size_t queueLimit);

 private:
  friend class EventSubscription;

  const std::size_t maxSubscribers_;
  const std::size_t queueLimit_;
  mutable Mutex mu_;  // guards closed_ and the subscriber count against subscribe
  bool closed_ GUARDED_BY(mu_) = false;
  // Each open stream, as an observer that holds it weakly; null stands for the hub's closing.
  ObserverList<const StreamEvent*> streams_;
};

}  // namespace kestrava::sim
