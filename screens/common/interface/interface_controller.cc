// The screen base's default calls and the routing of its operations to the watch host.
#include "screens/common/interface/interface_controller.h"

#include <cassert>

#include "core/log.h"
#include "core/main_queue.h"

namespace kestrava {

// Carries a screen's operations, background work and end of life to the place where each must
// happen. Navigation and modal calls pass through liveHost, which drops them unless attachToHost
// has supplied a host that still exists and hosting has not ended. Queued tasks, phone replies and
// HTTP results meet in postToScreen, which travels with a weak reference and locks it on the main
// thread, so a late result finds either a hosted screen or nothing. Deletion follows the same
// path: a screen released on another thread is posted to the main queue and destroyed when that
// task runs.
void releaseScreenOnMain(WKInterfaceController* screen) {
  auto queue = mainQueue();
  if (!queue || queue->runsTasksOnCurrentThread()) {
    delete screen;
    return;
  }
  // Held by a plain shared_ptr (a task must be copyable); its last copy goes with the task.
  queue->post(
      [owned = std::shared_ptr<WKInterfaceController>(screen)]() mutable { owned.reset(); });
}

WKInterfaceController::WKInterfaceController() = default;

WKInterfaceController::~WKInterfaceController() {
#ifndef NDEBUG
  // A screen ends on the main thread, where everything else of it happens. Screens made outside a
  // watch (no main queue installed) are not checked.
  if (auto queue = mainQueue(); queue && !queue->runsTasksOnCurrentThread()) {
    // Logged ahead of the assert so that the class name is on record before the process stops; it
    // is empty for a screen that was never attached.
    logf("screen \"{}\" destroyed off the main thread", className_);
    assert(false && "a screen is released only on the main thread");
  }
#endif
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
  // Built from the members because the parameters have been moved from by now. Identifier "menu"
  // with class "MenuController" gives: screen "menu" (MenuController).
  markLaidOut("screen \"" + identifier_ + "\" (" + className_ + ")");
}

// Gate for every navigation and modal operation. The returned shared_ptr keeps the host alive for
// the caller's one call; nullptr means the refusal is already logged, so callers just skip the
// work.
std::shared_ptr<InterfaceHost> WKInterfaceController::liveHost(std::string_view operation) const {
  checkMainThread(operation);
  auto host = host_.lock();
  if (!host) {
    logf("{} on a screen outside the watch: ignored", operation);
    return nullptr;
  }
  // A live host is not enough: a screen taken off the stack can still be referenced, and without
  // this test it could push or pop over the screen now showing.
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

void WKInterfaceController::presentTextInputControllerWithSuggestions(
    std::vector<std::string> suggestions, WKTextInputMode inputMode,
    TextInputCompletion completion) {
  if (auto host = liveHost("presentTextInputControllerWithSuggestions")) {
    host->presentTextInput(
        *this, TextInputPresentation{std::move(suggestions), inputMode, std::move(completion)});
  }
}

void WKInterfaceController::postScreenTask(ScreenTask task) {
  // The weak reference is empty when no shared_ptr owns the screen; the task is then still queued,
  // but dropped when it runs.
  postToScreen(weak_from_this(), std::move(task));
}

void WKInterfaceController::postToScreen(std::weak_ptr<WKInterfaceController> screen,
                                         ScreenTask task) {
  ::kestrava::postToMain([weak = std::move(screen), task = std::move(task)] {
    auto self = weak.lock();
    // Tested when the task runs, not when it is queued, so a screen that ends in between gets no
    // call. The local self then holds the screen until the task returns.
    if (!self || self->hostingEnded()) return;
    task(*self);
  });
}

// Returns true once the message is handed to the session, which says nothing about a reply. On
// false neither handler nor inLine runs.
bool WKInterfaceController::sendRequest(
    PlistDictionaryPtr message,
    std::function<void(WKInterfaceController&, const PlistDictionaryPtr&)> onReply,
    std::function<void(WKInterfaceController&, const PhoneError&)> onError,
    std::function<void(const PlistDictionaryPtr&)> inLine) {
  auto session = PhoneSession::defaultSession();
  if (!session) return false;
  const std::weak_ptr<WKInterfaceController> weak = weak_from_this();
  session->sendMessage(
      std::move(message),
      [weak, onReply = std::move(onReply), inLine = std::move(inLine)](PlistDictionaryPtr reply) {
        // Runs before the hand-off and without looking at the screen, so it happens even when the
        // screen is already gone and onReply will be dropped.
        if (inLine) inLine(reply);
        postToScreen(weak, [onReply, reply](WKInterfaceController& self) { onReply(self, reply); });
      },
      [weak, onError = std::move(onError)](const PhoneError& error) {
        postToScreen(weak, [onError, error](WKInterfaceController& self) { onError(self, error); });
      });
  return true;
}

bool WKInterfaceController::sendGet(
    HttpRequest httpRequest,
    std::function<void(WKInterfaceController&, const HttpResult&)> onDone) {
  auto client = sharedHttpClient();
  if (!client) return false;
  // The callback holds the screen weakly, so a slow request does not prolong its life.
  client->get(std::move(httpRequest), [weak = weak_from_this(),
                                       onDone = std::move(onDone)](HttpResult result) {
    // Shared: a task must be copyable, and a result is not.
    auto shared = std::make_shared<const HttpResult>(std::move(result));
    postToScreen(weak, [onDone, shared](WKInterfaceController& self) { onDone(self, *shared); });
  });
  return true;
}

void WKInterfaceController::observeHere(std::string name, EventCenter::Handler handler) {
  auto& center = EventCenter::defaultCenter();
  const std::weak_ptr<const void> observer = weak_from_this();
  // Removing first keeps one registration per name: observing "reloadmenu" twice leaves only the
  // second handler. It must also precede the add, which moves name away.
  center.removeObserver(observer, name);
  center.addObserver(observer, std::move(name), std::move(handler));
}

void WKInterfaceController::stopObserving(std::string_view name) {
  EventCenter::defaultCenter().removeObserver(weak_from_this(), name);
}

void WKInterfaceController::setBusy(bool busy) {
  // The exchange reads and writes in one step, so only a real change goes on: two calls with true
  // notify the host once, even from two threads.
  if (busy_.exchange(busy) == busy) return;
  // Bypasses liveHost, whose main-thread check would stop a debug build when this is called from
  // another thread.
  if (auto host = host_.lock()) host->interfaceChanged();
}

}  // namespace kestrava
