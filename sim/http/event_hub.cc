// Server-sent event fan-out with one bounded queue per page.
#include "sim/http/event_hub.h"

#include <algorithm>
#include <vector>

namespace kestrava::sim {

std::string StreamEvent::wireText() const {
  // data is one line of JSON; a stray line break would end the event early, so split it.
  std::string out = "event: " + name + "\n";
  std::size_t start = 0;
  while (true) {
    const auto end = data.find('\n', start);
    out += "data: " + data.substr(start, end == std::string::npos ? end : end - start) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out + "\n";
}

EventSubscription::EventSubscription(std::weak_ptr<EventHub> hub, std::size_t queueLimit)
    : hub_(std::move(hub)), queueLimit_(queueLimit == 0 ? 1 : queueLimit) {}

EventSubscription::~EventSubscription() {
  if (auto hub = hub_.lock()) hub->streams_.remove(token_);
}

std::optional<StreamEvent> EventSubscription::next(std::chrono::milliseconds wait) {
  MutexLock lock(mu_);
  cv_.waitFor(mu_, wait, [&]() REQUIRES(mu_) { return closed_ || !queue_.empty(); });
  if (closed_ || queue_.empty()) return std::nullopt;
  StreamEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

bool EventSubscription::closed() const {
  MutexLock lock(mu_);
  return closed_;
}

void EventSubscription::hear(const StreamEvent* event) {
  {
    MutexLock lock(mu_);
    if (closed_) return;
    if (!event) {
      closed_ = true;
    } else {
      if (event->name == "snapshot") {
        // Only the newest picture of the watch matters to a page that lags behind.
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                    [](const StreamEvent& e) { return e.name == "snapshot"; }),
                     queue_.end());
      }
      queue_.push_back(*event);
      while (queue_.size() > queueLimit_) queue_.pop_front();
    }
  }
  cv_.notifyAll();
}

std::shared_ptr<EventHub> EventHub::create(std::size_t maxSubscribers, std::size_t queueLimit) {
  return std::make_shared<EventHub>(maxSubscribers, queueLimit);
}

EventHub::EventHub(std::size_t maxSubscribers, std::size_t queueLimit)
    : maxSubscribers_(maxSubscribers), queueLimit_(queueLimit) {}

std::shared_ptr<EventSubscription> EventHub::subscribe() {
  MutexLock lock(mu_);
  if (closed_ || streams_.size() >= maxSubscribers_) return nullptr;
  std::shared_ptr<EventSubscription> subscription(
      new EventSubscription(weak_from_this(), queueLimit_));
  // Weakly held: a page that goes away ends its stream while an event may be on its way to it.
  subscription->token_ = streams_.add(
      [weak = std::weak_ptr<EventSubscription>(subscription)](const StreamEvent* event) {
        if (auto stream = weak.lock()) stream->hear(event);
      });
  return subscription;
}

void EventHub::publish(const StreamEvent& event) {
  streams_.notify("event stream", &event);
}

void EventHub::close() {
  {
    MutexLock lock(mu_);
    closed_ = true;
  }
  streams_.notify("event stream", nullptr);
}

std::size_t EventHub::subscriberCount() const {
  return streams_.size();
}

}  // namespace kestrava::sim
