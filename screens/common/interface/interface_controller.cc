// The screen base's default calls and the routing of its operations to the watch host.
#include "screens/common/interface/interface_controller.h"

#include <atomic>
#include <cassert>
#include <utility>

#include "core/log.h"
#include "core/main_queue.h"

namespace kestrava {

// Screen operations go out to the watch host through liveHost, which refuses them once the host is
// gone or the screen has ended. Work comes back the other way: replies, HTTP results and events
// arrive on whatever thread delivers them, and are posted to the main queue with a weak screen
// reference. There the screen is locked and checked again before its handler runs. Event
// registrations travel in a shared ScreenObservation, which outlives its own removal while a
// posted task still needs it.
void checkScreenThread([[maybe_unused]] std::string_view what,
                       [[maybe_unused]] std::string_view className) {
#ifndef NDEBUG
  auto queue = mainQueue();
  if (!queue || queue->runsTasksOnCurrentThread()) return;
  if (className.empty()) {
    logf("{} off the main thread", what);
  } else {
    logf("screen \"{}\" {} off the main thread", className, what);
  }
  // The assert ends the process, so the log lines above must come first to leave the operation and
  // class name behind.
  assert(false && "a screen is held and released only on the main thread");
#endif
}

// The class name has to be read before the delete. The destructor then makes its own check, which
// also covers screens that never pass through here.
void releaseScreenOnMain(WKInterfaceController* screen) {
  checkScreenThread("released", screen->className());
  delete screen;
}

WKInterfaceController::WKInterfaceController() = default;

WKInterfaceController::~WKInterfaceController() {
  // Also for screens not made by the watch host.
  checkScreenThread("destroyed", className_);
}

void WKInterfaceController::awakeWithContext(const PlistValue&) {}
void WKInterfaceController::willActivate() {}
void WKInterfaceController::didDeactivate() {}
void WKInterfaceController::tableDidSelectRowAtIndex(WKInterfaceTable&, std::size_t) {}

PlistValue WKInterfaceController::contextForSegueWithIdentifier(std::string_view, WKInterfaceTable&,
                                                                std::size_t) {
  return PlistValue();
}

void WKInterfaceController::attachToHost(std::weak_ptr<InterfaceHost> host, std::string identifier,
                                         std::string className) {
  host_ = std::move(host);
  identifier_ = std::move(identifier);
  className_ = std::move(className);
  // Built from the members because the parameters were moved from above. Identifier "Main" with
  // class "MenuController" gives: screen "Main" (MenuController).
  markLaidOut("screen \"" + identifier_ + "\" (" + className_ + ")");
}

// The returned strong reference keeps the host alive for the whole operation. Null means the call
// was already logged and the caller just returns.
std::shared_ptr<InterfaceHost> WKInterfaceController::liveHost(std::string_view operation) const {
  checkMainThread(operation);
  auto host = host_.lock();
  if (!host) {
    logf("{} on a screen outside the watch: ignored", operation);
    return nullptr;
  }
  if (ended_) {
    logf("{} on screen \"{}\", which is no longer shown: ignored", operation, identifier_);
    return nullptr;
  }
  return host;
}

void WKInterfaceController::pushControllerWithName(std::string_view name, PlistValue context) {
  if (auto host = liveHost("pushControllerWithName")) {
    host->pushController(*this, std::string(name), std::move(context));
  }
}

void WKInterfaceController::popController() {
  if (auto host = liveHost("popController")) host->popController(*this);
}

void WKInterfaceController::popToRootController() {
  if (auto host = liveHost("popToRootController")) host->popToRootController(*this);
}

void WKInterfaceController::dismissController() {
  if (auto host = liveHost("dismissController")) host->dismissController(*this);
}

void WKInterfaceController::presentAlertControllerWithTitle(
    std::optional<std::string> title, std::optional<std::string> message,
    WKAlertControllerStyle preferredStyle, std::vector<std::shared_ptr<WKAlertAction>> actions) {
  if (auto host = liveHost("presentAlertControllerWithTitle")) {
    host->presentAlert(*this, AlertPresentation{std::move(title), std::move(message),
                                                preferredStyle, std::move(actions)});
  }
}

// When the host is refused, completion is destroyed without being called, so a screen must not
// count on it to finish a pending state.
void WKInterfaceController::presentTextInputControllerWithSuggestions(
    std::vector<std::string> suggestions, WKTextInputMode inputMode,
    TextInputCompletion completion) {
  if (auto host = liveHost("presentTextInputControllerWithSuggestions")) {
    host->presentTextInput(
        *this, TextInputPresentation{std::move(suggestions), inputMode, std::move(completion)});
  }
}

// In a screen's constructor no shared_ptr owns it yet, so the weak reference is empty and a task
// posted from there is dropped.
void WKInterfaceController::postScreenTask(ScreenTask task) {
  postToScreen(weakSelf<WKInterfaceController>(), std::move(task));
}

// The leading :: is needed because the member template postToMain would otherwise hide the free
// function.
void WKInterfaceController::postToScreen(ScreenRef<WKInterfaceController> screen, ScreenTask task) {
  ::kestrava::postToMain([screen = std::move(screen), task = std::move(task)]() mutable {
    auto self = screen.lock();
    // Checked when the task runs, not when it is queued, so a screen popped in between gets
    // nothing. The strong reference in self keeps the screen alive until the task returns, even if
    // the task closes it.
    if (!self || self->hostingEnded()) return;
    task(*self);
  });
}

bool WKInterfaceController::sendRequest(
    PlistDictionaryPtr message,
    std::function<void(WKInterfaceController&, const PlistDictionaryPtr&)> onReply,
    std::function<void(WKInterfaceController&, const PhoneError&)> onError,
    std::function<void(const PlistDictionaryPtr&)> inLine) {
  auto session = PhoneSession::defaultSession();
  if (!session) return false;
  const auto screen = weakSelf<WKInterfaceController>();
  session->sendMessage(
      std::move(message),
      [screen, onReply = std::move(onReply), inLine = std::move(inLine)](PlistDictionaryPtr reply) {
        // Runs before the screen is looked up, so it is called even when the screen is already
        // gone.
        if (inLine) inLine(reply);
        postToScreen(screen, [onReply, reply = std::move(reply)](WKInterfaceController& self) {
          onReply(self, reply);
        });
      },
      [screen, onError = std::move(onError)](const PhoneError& error) {
        postToScreen(screen,
                     [onError, error](WKInterfaceController& self) { onError(self, error); });
      });
  // True means only that the message was handed to the session; a later failure comes through
  // onError.
  return true;
}

bool WKInterfaceController::sendGet(
    HttpRequest httpRequest,
    std::function<void(WKInterfaceController&, const HttpResult&)> onDone) {
  auto client = sharedHttpClient();
  if (!client) return false;
  client->get(std::move(httpRequest), [screen = weakSelf<WKInterfaceController>(),
                                       onDone = std::move(onDone)](HttpResult result) {
    postToScreen(screen, [onDone, result = std::move(result)](WKInterfaceController& self) {
      onDone(self, result);
    });
  });
  return true;
}

namespace {

// One registration of a screen, shared by the event center's handler and the tasks it posts. It
// holds the screen only weakly and locks it only on the main thread.
struct ScreenObservation : std::enable_shared_from_this<ScreenObservation> {
  // The key under which the event center files and removes this screen's registrations; screen
  // below is what the posted task locks.
  std::weak_ptr<const void> owner;
  ScreenRef<WKInterfaceController> screen;
  std::string name;
  WKInterfaceController::EventClaim claim;
  WKInterfaceController::AfterClaim after = WKInterfaceController::AfterClaim::kKeep;
  std::function<void(WKInterfaceController&, const Notification&)> handler;
  // Set when a once-only registration has taken its event: a second delivery racing on another
  // thread finds it set and does nothing.
  std::atomic<bool> taken{false};

  // The handler holds this observation strongly, so the center keeps it alive. No cycle keeps the
  // screen alive, since the observation refers to it weakly. The observation must already be owned
  // by a shared_ptr.
  void addTo(EventCenter& center) {
    center.addObserver(
        owner, name,
        [self = shared_from_this()](const Notification& notification) {
          self->arrive(notification);
        },
        EventCenter::ObserverHold::kNever);
  }

  // arrive runs where the event is posted; it touches the screen only through the main thread.
  void arrive(const Notification& notification) {
    const bool once = after == WKInterfaceController::AfterClaim::kStopAtOnce;
    if (once && taken.load()) return;
    // A refused event returns before the switch, leaving the registration as it was.
    if (claim && !claim(notification)) return;
    auto& center = EventCenter::defaultCenter();
    switch (after) {
      case WKInterfaceController::AfterClaim::kKeep:
        break;
      case WKInterfaceController::AfterClaim::kRenew:
        // Removal takes out every registration this screen has for the name, so adding must come
        // second: two before become one after.
        center.removeObserver(owner, name);
        addTo(center);
        break;
      case WKInterfaceController::AfterClaim::kStopAtOnce:
        // exchange gives the earlier value. If two threads both pass the load above, the first
        // gets false and goes on, the second gets true and stops.
        if (taken.exchange(true)) return;
        center.removeObserver(owner, name);
        break;
    }
    // Holding self keeps the handler alive after the registration was removed above.
    postToMain([screen = screen, self = shared_from_this(), notification] {
      auto target = screen.lock();
      if (!target || target->hostingEnded()) return;
      self->handler(*target, notification);
    });
  }
};

}  // namespace

void WKInterfaceController::observe(std::string name, Observation how, ScreenEventHandler handler) {
  auto observation = std::make_shared<ScreenObservation>();
  observation->owner = weak_from_this();
  observation->screen = weakSelf<WKInterfaceController>();
  observation->name = std::move(name);
  observation->claim = std::move(how.claim);
  observation->after = how.after;
  observation->handler = std::move(handler);
  auto& center = EventCenter::defaultCenter();
  // Must precede addTo, or the new registration would be removed along with the old ones.
  if (!how.besideOthers) center.removeObserver(observation->owner, observation->name);
  observation->addTo(center);
}

// An event that has already arrived has its task queued, and that task still runs the handler
// after this call.
void WKInterfaceController::stopObserving(std::string_view name) {
  EventCenter::defaultCenter().removeObserver(weak_from_this(), name);
}

// Unlike the operations, this skips liveHost: the flag is stored even with no host. The host hears
// only of changes, so two setBusy(true) calls in a row notify it once, after busy_ holds the new
// value.
void WKInterfaceController::setBusy(bool busy) {
  checkScreenThread("setBusy");
  if (busy_ == busy) return;
  busy_ = busy;
  if (auto host = host_.lock()) host->interfaceChanged();
}

}  // namespace kestrava
