// The screen base's default calls and the routing of its operations to the watch host.
#include "screens/common/interface/interface_controller.h"

#include "core/log.h"
#include "core/main_queue.h"

namespace kestrava {

WKInterfaceController::WKInterfaceController() = default;
WKInterfaceController::~WKInterfaceController() = default;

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
  markLaidOut("screen \"" + identifier_ + "\" (" + className_ + ")");
}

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

void WKInterfaceController::presentTextInputControllerWithSuggestions(
    std::vector<std::string> suggestions, WKTextInputMode inputMode,
    TextInputCompletion completion) {
  if (auto host = liveHost("presentTextInputControllerWithSuggestions")) {
    host->presentTextInput(
        *this, TextInputPresentation{std::move(suggestions), inputMode, std::move(completion)});
  }
}

void WKInterfaceController::postScreenTask(std::function<void(WKInterfaceController&)> task) {
  ::kestrava::postToMain([weak = weak_from_this(), task = std::move(task)] {
    auto self = weak.lock();
    if (!self || self->hostingEnded()) return;
    task(*self);
  });
}

void WKInterfaceController::observeHere(std::string name, EventCenter::Handler handler) {
  auto& center = EventCenter::defaultCenter();
  const std::weak_ptr<const void> observer = weak_from_this();
  center.removeObserver(observer, name);
  center.addObserver(observer, std::move(name), std::move(handler));
}

void WKInterfaceController::stopObserving(std::string_view name) {
  EventCenter::defaultCenter().removeObserver(weak_from_this(), name);
}

void WKInterfaceController::setBusy(bool busy) {
  if (busy_.exchange(busy) == busy) return;
  if (auto host = host_.lock()) host->interfaceChanged();
}

}  // namespace kestrava
