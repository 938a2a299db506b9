// EventCenter: the process-wide center of named events through which the phone dispatch, the
// alert presenter and the screens reach one another.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mutex.h"
#include "core/plist_value.h"
#include "core/thread_annotations.h"

namespace kestrava {

// Notification is one posted event: a name and an optional object.
struct Notification {
  std::string name;
  PlistValue object;
};

// EventCenter keeps registrations (observer, handler, name). Observers are held weakly: a
// registration ends when its observer is destroyed, and an observer is kept alive while one of
// its handlers runs, unless it was added with ObserverHold::kNever. All operations are safe from
// any thread; handlers run on the poster's thread, one after the other, and postNotificationName
// returns when all have run.
//
//   center.addObserver(weak_from_this(), "ResetWatch",
//                      [this](const Notification& n) { resetwatch(n); });
class EventCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // ObserverHold says whether delivery holds the observer while its handler runs. kNever is for
  // an observer that must end on its own thread (a screen, on the main thread): the handler runs
  // while the observer has not expired, takes no reference to it, and must not use it.
  enum class ObserverHold { kWhileHandling, kNever };

  // defaultCenter is the one process-wide center, created on first use.
  static EventCenter& defaultCenter();

  EventCenter() = default;
  EventCenter(const EventCenter&) = delete;
  EventCenter& operator=(const EventCenter&) = delete;

  // addObserver adds a registration; adding the same observer for the same name again adds a
  // second one, and the handler then runs twice per event.
  void addObserver(std::weak_ptr<const void> observer, std::string name, Handler handler,
                   ObserverHold hold = ObserverHold::kWhileHandling) EXCLUDES(mu_);

  // removeObserver removes every registration of observer for name (or for every name). A
  // registration removed while an event is being delivered does not receive that event.
  void removeObserver(const std::weak_ptr<const void>& observer, std::string_view name)
      EXCLUDES(mu_);
  void removeObserver(const std::weak_ptr<const void>& observer) EXCLUDES(mu_);

  // postNotificationName runs the handler of every live registration for name. An exception
  // thrown by a handler is logged and does not reach the poster or the other handlers.
  void postNotificationName(std::string_view name, PlistValue object = PlistValue()) EXCLUDES(mu_);

  // registrationCount tells how many registrations observer holds for name.
  std::size_t registrationCount(const std::weak_ptr<const void>& observer,
                                std::string_view name) const EXCLUDES(mu_);

 private:
  struct Registration;
  mutable Mutex mu_;
  std::vector<std::shared_ptr<Registration>> registrations_ GUARDED_BY(mu_);
};

}  // namespace kestrava
