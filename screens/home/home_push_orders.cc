// The home screen's side of push notifications: the notification's alert, the request for an
// allocated order and showing that order as the home screen's single row.
#include <utility>

#include "core/extension.h"
#include "core/log.h"
#include "screens/home/home_screen.h"

namespace kestrava {

void InterfaceController::DisplayNotification(const Notification& notification) {
  renew("PushNotificationArrived", [this](const Notification& n) { DisplayNotification(n); });
  renew("PushNotificationHandler", [this](const Notification&) { getServiceOrder(); });
  auto alert = notification.object.dictionary();
  if (!alert) {
    logf("PushNotificationArrived without an alert: {}", describe(notification.object));
    return;
  }
  showAlertwithDict(alert);
}

void InterfaceController::getServiceOrder(const Notification&) {
  runOnMain([](InterfaceController& self) { self.popToRootController(); });
  renew("PushNotificationArrivedinBackgroundMode",
        [this](const Notification& n) { getServiceOrder(n); });
  getServiceOrder();
}

void InterfaceController::getServiceOrder() {
  auto& center = EventCenter::defaultCenter();
  center.removeObserver(weak_from_this(), "PushNotificationHandler");
  renew("PushNotificationGetServiceOrder",
        [this](const Notification& n) { getServiceOrderSuccess(n); });
  if (!isLoggedIn()) return;
  auto state = WKExtension::sharedExtension().delegate();
  auto pushdict = state ? state->pushdict() : nullptr;
  if (!pushdict) {
    // Without the allocation record the phone could not tell which order is meant.
    logLine("getServiceOrder: no push allocation record; nothing sent");
    return;
  }
  sendMessagetoWatchappwithDict(PlistDictionary::make({{"getServiceOrder", pushdict}}));
}

void InterfaceController::getServiceOrderSuccess(const Notification& notification) {
  EventCenter::defaultCenter().removeObserver(weak_from_this(), "PushNotificationGetServiceOrder");
  std::vector<PlistValue> records;
  if (notification.object.isPresent()) records.push_back(notification.object);
  auto dict = PlistDictionary::make({{"GetStartedTask", PlistArray::make(std::move(records))}});
  runOnMain([dict](InterfaceController& self) {
    self.notificationdetails_ = true;
    self.setupTablewithdict(dict);
  });
}

}  // namespace kestrava
