// The screen base: reset, standard alerts, paired-phone check, forwarders and senders.
#include "screens/common/watchkit_common.h"
#include "core/protocol_names.h"

#include "core/extension.h"
#include "core/localized_text.h"
#include "core/log.h"
#include "core/phone_session/phone_session.h"
#include "screens/common/alert_presenter.h"
#include "screens/common/order_list_maintenance.h"
#include "text/new_common.h"

namespace kestrava {

WatchKit_common::WatchKit_common() = default;
WatchKit_common::~WatchKit_common() = default;

namespace {

// postResetMessage is the reset's part that runs where "ResetWatch" arrives, in line with the
// phone's dispatch: "DisplayMessage" with the event's object. It touches no screen.
bool postResetMessage(const Notification& notification) {
  EventCenter::defaultCenter().postNotificationName(names::kDisplayMessage, notification.object);
  return true;
}

// returnHome is the reset's part on the main thread. It is queued even when the reset was
// posted there, so every screen hears this reset before any of them closes.
void returnHome(WKInterfaceController& self, const Notification&) {
  if (self.isHosted()) self.popToRootController();
}

}  // namespace

void WatchKit_common::awakeWithContext(const PlistValue& context) {
  WKInterfaceController::awakeWithContext(context);
  observeResetWatch();
}

void WatchKit_common::observeResetWatch() {
  // Renewed where each reset arrives, so that exactly one registration remains.
  observeOnMain<WKInterfaceController>(names::kResetWatch, &returnHome,
                                       Observation::renewedWhereItArrives(&postResetMessage));
}

void WatchKit_common::resetwatch(const Notification& notification) {
  observeResetWatch();
  postResetMessage(notification);
  postToMain([notification](WKInterfaceController& self) { returnHome(self, notification); });
}

void WatchKit_common::startParentappAlert() {
  showAlertwithDict(PlistDictionary::make({{names::kTitle, "Warning"},
                                           {names::kMessage, localizedText("WatchMsg")},
                                           {names::kButtons, "1"}}));
}

void WatchKit_common::NoInternetAlert() {
  showAlertwithDict(PlistDictionary::make({{names::kTitle, localizedText("ATNoInternet")},
                                           {names::kMessage, localizedText("AMNoInternet")},
                                           {names::kButtons, "1"}}));
}

void WatchKit_common::isSessionPaired(std::function<void(bool reachable)> completion) {
  postToMain([completion = std::move(completion)](WKInterfaceController&) {
    if (!completion) return;
    auto session = PhoneSession::defaultSession();
    if (!session) logLine("isSessionPaired: no phone session installed");
    // With no session the short circuit yields false, so the caller still gets an answer and can
    // treat it like an unreachable phone.
    completion(session && session->isReachable());
  });
}

std::optional<std::string> WatchKit_common::getValueFromDictionaryforKey(
    std::string_view key, std::int64_t index, bool desc, bool lineBreak,
    const PlistDictionaryPtr& dict) const {
  return NewCommon::getValueFromDictionaryforKey(key, index, desc, lineBreak, dict);
}

std::string WatchKit_common::removewhitespace(std::string_view text) const {
  return NewCommon::removewhitespace(text);
}

void WatchKit_common::showAlertwithDict(const PlistDictionaryPtr& alert) {
  // The busy markers are this screen, taken when a button sends (on the main thread).
  presentAlertSpec(weakSelf<WKInterfaceController>(), alert,
                   [screen = weakSelf<WatchKit_common>()](PlistDictionaryPtr request) {
                     std::weak_ptr<BusyMarkers> busy = screen.lock();
                     ::kestrava::sendMessagetoWatchappwithDict(std::move(request), std::move(busy));
                   });
}

void WatchKit_common::sendMessagetoWatchappwithDict(PlistDictionaryPtr request) {
  std::weak_ptr<BusyMarkers> busy = weakSelf<WatchKit_common>().lock();
  ::kestrava::sendMessagetoWatchappwithDict(std::move(request), std::move(busy));
}

void WatchKit_common::updateordersArraywithdict(const PlistDictionaryPtr& dict,
                                                const PlistValue& action,
                                                const PlistArrayPtr& array) {
  // The local shared pointer keeps the delegate alive for the whole call, which works on it by
  // reference.
  auto state = WKExtension::sharedExtension().delegate();
  if (!state) {
    logLine("updateordersArraywithdict: the extension has not launched");
    return;
  }
  ::kestrava::updateordersArraywithdict(*state, dict, action, array);
}

void WatchKit_common::updateordersArray() {
  // Without a delegate there is no list to maintain, and the call ends without a log line.
  if (auto state = WKExtension::sharedExtension().delegate()) ::kestrava::updateordersArray(*state);
}

std::optional<PlistDate> WatchKit_common::getUTCdatefromstring(const PlistValue& text) const {
  auto state = WKExtension::sharedExtension().delegate();
  // Unlike the two list calls above, this one is made even without a delegate, and the callee then
  // receives a null pointer.
  return ::kestrava::getUTCdatefromstring(state.get(), text);
}

}  // namespace kestrava
