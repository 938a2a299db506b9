// Registrations and delivery of named events.
#include "core/event_center.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "core/log.h"
#include "core/status.h"

namespace kestrava {

// Keeps named registrations in one list behind a mutex and delivers posted events to them
// synchronously. Posting copies the matching registrations under the lock, then runs their
// handlers without it, in the order they were added. The copies share ownership, so a registration
// erased meanwhile stays valid until delivery ends. Expired observers are skipped at once, but
// their entries leave the list only at a later add or removal.
struct EventCenter::Registration {
  std::weak_ptr<const void> observer;
  std::string name;
  Handler handler;
  ObserverHold hold = ObserverHold::kWhileHandling;
  // Cleared on removal, so that a delivery already under way skips this registration.
  std::atomic<bool> active{true};
};

namespace {

// Compares ownership rather than addresses, so it still matches after the observer has expired,
// when lock() would give null.
bool sameOwner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

EventCenter& EventCenter::defaultCenter() {
  // Never destroyed: handlers may still post from other threads while the process ends.
  static EventCenter* center = new EventCenter();
  return *center;
}

void EventCenter::addObserver(std::weak_ptr<const void> observer, std::string name, Handler handler,
                              ObserverHold hold) {
  auto reg = std::make_shared<Registration>();
  reg->hold = hold;
  reg->observer = std::move(observer);
  reg->name = std::move(name);
  reg->handler = std::move(handler);
  MutexLock lock(mu_);
  std::erase_if(registrations_, [](const auto& r) { return r->observer.expired(); });
  registrations_.push_back(std::move(reg));
}

void EventCenter::removeObserver(const std::weak_ptr<const void>& observer, std::string_view name) {
  MutexLock lock(mu_);
  std::erase_if(registrations_, [&](const auto& r) {
    if (r->name != name || !sameOwner(r->observer, observer)) return false;
    // Erasing alone would not stop a delivery that already copied this entry: if handler A removes
    // B during an event, B is still in targets and only this flag skips it.
    r->active = false;
    return true;
  });
}

void EventCenter::removeObserver(const std::weak_ptr<const void>& observer) {
  MutexLock lock(mu_);
  std::erase_if(registrations_, [&](const auto& r) {
    if (!sameOwner(r->observer, observer)) return false;
    r->active = false;
    return true;
  });
}

void EventCenter::postNotificationName(std::string_view name, PlistValue object) {
  // Handlers run after the lock is released, so they may add, remove or post themselves. A
  // registration added during delivery misses the current event.
  std::vector<std::shared_ptr<Registration>> targets;
  {
    MutexLock lock(mu_);
    for (const auto& r : registrations_) {
      if (r->name == name) targets.push_back(r);
    }
  }
  const Notification notification{std::string(name), std::move(object)};
  const std::string where = fmt::format("handler for \"{}\"", name);
  for (const auto& r : targets) {
    if (!r->active) continue;
    std::shared_ptr<const void> keepAlive;
    if (r->hold == ObserverHold::kWhileHandling) {
      // If this becomes the last reference, the observer is destroyed on the posting thread when
      // the iteration ends.
      keepAlive = r->observer.lock();
      if (!keepAlive) continue;
    } else if (r->observer.expired()) {
      continue;
    }
    runGuarded(where, [&] { r->handler(notification); });
  }
}

std::size_t EventCenter::registrationCount(const std::weak_ptr<const void>& observer,
                                           std::string_view name) const {
  MutexLock lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(registrations_.begin(), registrations_.end(), [&](const auto& r) {
        // A registration ends with its observer, even before it is swept out.
        return r->name == name && !r->observer.expired() && sameOwner(r->observer, observer);
      }));
}

}  // namespace kestrava
