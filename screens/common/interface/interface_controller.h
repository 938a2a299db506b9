// WKInterfaceController: the base of every screen, with the calls a screen implements and the
// operations it calls; and InterfaceHost, the seam through which those operations reach the watch
// (the headless watch host on Linux).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/event_center.h"
#include "core/http/http_client.h"
#include "core/phone_session/phone_session.h"
#include "core/plist_value.h"
#include "core/unique_function.h"
#include "screens/common/interface/alert_action.h"
#include "screens/common/interface/interface_button.h"
#include "screens/common/interface/interface_label.h"
#include "screens/common/interface/interface_map.h"
#include "screens/common/interface/interface_table.h"
#include "screens/common/interface/interface_types.h"
#include "screens/common/interface/outlet.h"
#include "screens/common/interface/row_controller.h"

namespace kestrava {

class WKInterfaceController;

// An alert as a screen asked for it.
struct AlertPresentation {
  std::optional<std::string> title;
  std::optional<std::string> message;
  WKAlertControllerStyle style = WKAlertControllerStyle::kAlert;
  std::vector<std::shared_ptr<WKAlertAction>> actions;
};

// TextInputCompletion gets the entered texts, or nothing when the input was cancelled.
using TextInputCompletion = std::function<void(std::optional<std::vector<std::string>> results)>;

// A text input (dictation) as a screen asked for it.
struct TextInputPresentation {
  std::vector<std::string> suggestions;
  WKTextInputMode mode = WKTextInputMode::kPlain;
  TextInputCompletion completion;
};

// InterfaceHost is the watch as the screens see it: navigation and modal presentation.
// REQUIRES: main thread for every call but interfaceChanged (inherited; any thread).
class InterfaceHost : public InterfaceChangeListener {
 public:
  // pushController opens the screen with layout identifier name on top, with context.
  virtual void pushController(WKInterfaceController& from, std::string name,
                              PlistValue context) = 0;
  // popController closes the top screen (not the root).
  virtual void popController(WKInterfaceController& from) = 0;
  // popToRootController closes every screen above the root.
  virtual void popToRootController(WKInterfaceController& from) = 0;
  // dismissController closes an open alert without running any action, or cancels an open text
  // input; with nothing open it does nothing.
  virtual void dismissController(WKInterfaceController& from) = 0;
  virtual void presentAlert(WKInterfaceController& from, AlertPresentation alert) = 0;
  virtual void presentTextInput(WKInterfaceController& from, TextInputPresentation input) = 0;
};

// releaseScreenOnMain is the deleter of the watch host's screens: it deletes screen, and debug
// builds assert that this happens on the main thread (or with no main queue installed). No path
// takes a screen's reference off the main thread (ScreenRef, the event center's never-held
// registrations), so none can drop the last one there.
void releaseScreenOnMain(WKInterfaceController* screen);

// checkScreenThread asserts, in debug builds, that the caller is on the main thread, when a main
// queue is installed (screens made outside a watch are not checked), logging what was done (to
// the screen of class className, when given). Does nothing in release builds.
void checkScreenThread(std::string_view what, std::string_view className = {});

// ScreenRef<Self> is a screen's weak reference bound to the main thread, as Chromium's WeakPtr is
// bound to a sequence: copied and carried anywhere, locked only on the main thread (debug builds
// assert it), so that the last strong reference, and the screen's end, stay there.
//
//   [weak = weakSelf<MenuController>()](bool reachable) {   // runs on the main thread
//     if (auto self = weak.lock()) self->startParentappAlert();
//   }
template <typename Self>
class ScreenRef {
 public:
  ScreenRef() = default;
  // A reference to a screen already held (for example by the watch host); any thread.
  ScreenRef(const std::shared_ptr<Self>& screen)  // NOLINT(google-explicit-constructor)
      : screen_(screen), self_(screen.get()) {}

  // lock gives the screen, or null once it is gone. REQUIRES: main thread.
  std::shared_ptr<Self> lock() const {
    checkScreenThread("a screen's weak reference locked");
    auto screen = screen_.lock();
    if (!screen || !self_) return nullptr;
    return std::shared_ptr<Self>(std::move(screen), self_);
  }
  // expired tells whether the screen is gone (or the reference empty), taking no reference. Any
  // thread.
  bool expired() const { return !self_ || screen_.expired(); }

 private:
  friend class WKInterfaceController;
  ScreenRef(std::weak_ptr<WKInterfaceController> screen, Self* self)
      : screen_(self ? std::move(screen) : std::weak_ptr<WKInterfaceController>()), self_(self) {}

  std::weak_ptr<WKInterfaceController> screen_;
  Self* self_ = nullptr;
};

// EventClaim decides, where an event arrives (the poster's thread: often the phone session's
// delivery, in line with the dispatch), whether this screen takes it; a claim that reads and
// sets a guard there cannot be overtaken by the next event. It must not touch the screen: what
// it reads is its own (a small object the screen owns, with its own lock) or thread-safe.
using EventClaim = std::function<bool(const Notification&)>;

// AfterClaim is what becomes of the registration, where the event arrived, once it was taken.
enum class AfterClaim {
  kKeep,        // it stays as it is
  kRenew,       // this screen's registrations for the name become one again, so that one
                // event is taken once even when an earlier call added a second one
  kStopAtOnce,  // this screen's registrations for the name end: the event is taken once
};

// Observation is how observeOnMain registers: claim (none: every event is taken), what follows
// a taken event, and whether the registration is added beside this screen's others for the
// name instead of replacing them.
//
//   Observation::claimedBy([guard](const Notification&) { return guard->claim(); })
//   Observation::renewedWhereItArrives().addedBesideOthers()
struct Observation {
  EventClaim claim;
  AfterClaim after = AfterClaim::kKeep;
  bool besideOthers = false;

  static Observation claimedBy(EventClaim claim, AfterClaim after = AfterClaim::kKeep) {
    return Observation{std::move(claim), after, false};
  }
  static Observation renewedWhereItArrives(EventClaim claim = nullptr) {
    return Observation{std::move(claim), AfterClaim::kRenew, false};
  }
  Observation addedBesideOthers() && {
    besideOthers = true;
    return std::move(*this);
  }
};

// WKInterfaceController is the base of every screen. The watch host makes a screen from its
// class, attaches the layout's objects (reached through Outlet members), then calls
// awakeWithContext once and willActivate / didDeactivate as the screen comes into and out of
// view. Screens derive from it and override what they need; the operations reach the host.
class WKInterfaceController : public OutletContainer,
                              public std::enable_shared_from_this<WKInterfaceController> {
 public:
  WKInterfaceController();
  ~WKInterfaceController() override;

  // Calls a screen implements; the watch host makes them on the main thread. The base versions do
  // nothing (contextForSegueWithIdentifier gives no context).
  virtual void awakeWithContext(const PlistValue& context);
  virtual void willActivate();
  virtual void didDeactivate();
  virtual void tableDidSelectRowAtIndex(WKInterfaceTable& table, std::size_t rowIndex);
  virtual PlistValue contextForSegueWithIdentifier(std::string_view segueIdentifier,
                                                   WKInterfaceTable& table, std::size_t rowIndex);

  // Operations a screen calls. REQUIRES: main thread. A screen that is no longer shown (or was
  // made outside a watch host) is ignored, with a log line.
  void pushControllerWithName(std::string_view name, PlistValue context = PlistValue());
  void popController();
  void popToRootController();
  void dismissController();
  void presentAlertControllerWithTitle(std::optional<std::string> title,
                                       std::optional<std::string> message,
                                       WKAlertControllerStyle preferredStyle,
                                       std::vector<std::shared_ptr<WKAlertAction>> actions);
  void presentTextInputControllerWithSuggestions(std::vector<std::string> suggestions,
                                                 WKTextInputMode inputMode,
                                                 TextInputCompletion completion);

  // setBusy shows or clears the screen's busy indicator (a short "…" on the watch); the last call
  // wins. REQUIRES: main thread.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }

  // ---- Threading: the main-thread hand-off, event registrations and the typed weak self ----

  // postToMain queues task for the main thread and returns; it never runs the task inline, even
  // when called there. The task is dropped if by then the screen is gone (destroyed, or taken off
  // the watch). Self is the screen's own class. Any thread.
  //
  //   postToMain<MenuController>([](MenuController& self) { self.reloadbuttontitles(); });
  template <typename Self = WKInterfaceController>
  void postToMain(std::type_identity_t<UniqueFunction<void(Self&)>> task) {
    static_assert(std::is_base_of_v<WKInterfaceController, Self>);
    postScreenTask([task = std::move(task)](WKInterfaceController& screen) mutable {
      if (auto* self = dynamic_cast<Self*>(&screen)) task(*self);
    });
  }

  // request sends message to the phone through the default session. onReply or onError later
  // runs on the main thread with this screen, its weak reference locked there (nothing runs if
  // the screen is gone by then), so that the screen is never held, or released, on the phone's
  // delivery thread. inLine, when given, runs first where the reply arrives (the delivery thread,
  // in line with the dispatch of phone messages): it must not touch the screen. False, with
  // nothing sent, when no session is installed. Any thread.
  //
  //   request<AssignedOrders>(message,
  //       [](AssignedOrders& self, const PlistDictionaryPtr& reply) { ... },
  //       [](AssignedOrders& self, const PhoneError& error) { ... });
  template <typename Self>
  bool request(PlistDictionaryPtr message,
               std::type_identity_t<std::function<void(Self&, const PlistDictionaryPtr&)>> onReply,
               std::type_identity_t<std::function<void(Self&, const PhoneError&)>> onError,
               std::function<void(const PlistDictionaryPtr&)> inLine = nullptr) {
    static_assert(std::is_base_of_v<WKInterfaceController, Self>);
    return sendRequest(
        std::move(message),
        [onReply = std::move(onReply)](WKInterfaceController& screen,
                                       const PlistDictionaryPtr& reply) {
          if (auto* self = dynamic_cast<Self*>(&screen); self && onReply) onReply(*self, reply);
        },
        [onError = std::move(onError)](WKInterfaceController& screen, const PhoneError& error) {
          if (auto* self = dynamic_cast<Self*>(&screen); self && onError) onError(*self, error);
        },
        std::move(inLine));
  }

  // get makes an HTTP GET through the shared HTTP client; onDone runs on the main thread with
  // this screen and the result, as request's handlers do. False, with nothing sent, when no
  // client is installed. Any thread.
  template <typename Self>
  bool get(HttpRequest httpRequest,
           std::type_identity_t<std::function<void(Self&, const HttpResult&)>> onDone) {
    static_assert(std::is_base_of_v<WKInterfaceController, Self>);
    return sendGet(
        std::move(httpRequest),
        [onDone = std::move(onDone)](WKInterfaceController& screen, const HttpResult& result) {
          if (auto* self = dynamic_cast<Self*>(&screen); self && onDone) onDone(*self, result);
        });
  }

  // How a screen's event registration takes events (see Observation, above).
  using EventClaim = ::kestrava::EventClaim;
  using AfterClaim = ::kestrava::AfterClaim;
  using Observation = ::kestrava::Observation;

  // observeOnMain registers this screen for name: handler runs on the main thread, through
  // postToMain, for each event taken; by default the screen's single registration for name is
  // renewed and takes every event. The event center never holds the screen: the registration
  // ends with it and the screen is locked only on the main thread. Main thread.
  //
  //   observeOnMain("DisplayMessage", &InterfaceController::DisplayMessage);
  //   observeOnMain<MenuController>("reloadmenu", [](MenuController& self, const Notification&) {
  //     self.reloadbuttontitles();
  //   });
  template <typename Self>
  void observeOnMain(std::string name,
                     std::type_identity_t<std::function<void(Self&, const Notification&)>> handler,
                     Observation how = {}) {
    static_assert(std::is_base_of_v<WKInterfaceController, Self>);
    observe(std::move(name), std::move(how),
            [handler = std::move(handler)](WKInterfaceController& screen,
                                           const Notification& notification) {
              if (auto* self = dynamic_cast<Self*>(&screen); self && handler) {
                handler(*self, notification);
              }
            });
  }
  template <typename Self>
  void observeOnMain(std::string name, void (Self::*method)(const Notification&),
                     Observation how = {}) {
    observeOnMain<Self>(
        std::move(name),
        [method](Self& self, const Notification& notification) { (self.*method)(notification); },
        std::move(how));
  }

  // observeOnceOnMain registers this screen for name until claim takes an event (every event,
  // when claim is empty): the registration ends where the event arrives, before the next one can
  // be delivered, and handler then runs on the main thread. Main thread.
  //
  //   observeOnceOnMain<AssignedOrders>("DisplayServiceOrders", nullptr,
  //                                     &AssignedOrders::setupTable);
  template <typename Self>
  void observeOnceOnMain(
      std::string name, EventClaim claim,
      std::type_identity_t<std::function<void(Self&, const Notification&)>> handler) {
    observeOnMain<Self>(std::move(name), std::move(handler),
                        Observation::claimedBy(std::move(claim), AfterClaim::kStopAtOnce));
  }
  template <typename Self>
  void observeOnceOnMain(std::string name, EventClaim claim,
                         void (Self::*method)(const Notification&)) {
    observeOnMain<Self>(std::move(name), method,
                        Observation::claimedBy(std::move(claim), AfterClaim::kStopAtOnce));
  }

  // stopObserving removes this screen's registrations for name. Any thread.
  void stopObserving(std::string_view name);

  // weakSelf is this screen's weak reference as its own class, bound to the main thread: it may
  // be copied and carried anywhere and locked only on the main thread. Empty for a screen that is
  // not owned by a std::shared_ptr (or is not a Self). Taking it locks nothing; any thread.
  template <typename Self>
  ScreenRef<Self> weakSelf() {
    return ScreenRef<Self>(weak_from_this(), dynamic_cast<Self*>(this));
  }

  // The watch host's side. attachToHost is called once, before awakeWithContext; endHosting when
  // the screen leaves the navigation stack, after which its operations are ignored.
  void attachToHost(std::weak_ptr<InterfaceHost> host, std::string identifier,
                    std::string className);
  void endHosting() { ended_ = true; }
  bool hostingEnded() const { return ended_.load(); }
  bool isHosted() const { return !ended_.load() && !host_.expired(); }
  const std::string& layoutIdentifier() const { return identifier_; }
  const std::string& className() const { return className_; }

 private:
  using ScreenTask = UniqueFunction<void(WKInterfaceController&)>;
  using ScreenEventHandler = std::function<void(WKInterfaceController&, const Notification&)>;
  // postScreenTask queues task for the main thread with a weak hold on this screen.
  void postScreenTask(ScreenTask task);
  // postToScreen queues task for the main thread, where screen is locked and the task runs with
  // it if it is still shown. The weak reference is never locked anywhere else.
  static void postToScreen(ScreenRef<WKInterfaceController> screen, ScreenTask task);
  void observe(std::string name, Observation how, ScreenEventHandler handler);
  bool sendRequest(PlistDictionaryPtr message,
                   std::function<void(WKInterfaceController&, const PlistDictionaryPtr&)> onReply,
                   std::function<void(WKInterfaceController&, const PhoneError&)> onError,
                   std::function<void(const PlistDictionaryPtr&)> inLine);
  bool sendGet(HttpRequest httpRequest,
               std::function<void(WKInterfaceController&, const HttpResult&)> onDone);
  std::shared_ptr<InterfaceHost> liveHost(std::string_view operation) const;

  // Written once by attachToHost before the screen is shared; read from any thread afterwards.
  std::weak_ptr<InterfaceHost> host_;
  std::string identifier_;
  std::string className_;
  std::atomic<bool> ended_{false};
  bool busy_ = false;  // main thread
};

}  // namespace kestrava
