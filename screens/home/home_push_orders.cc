// The home screen's side of push notifications: the notification's alert, the request for an
// allocated order and showing that order as the home screen's single row.
#include <utility>

#include "core/extension.h"
#include "core/log.h"
#include "screens/home/home_screen.h"

namespace kestrava {

void InterfaceController::DisplayNotification(const Notification& notification) {
  observeHere("PushNotificationArrived", [this](const Notification& n) { DisplayNotification(n); });
  observeHere("PushNotificationHandler", [this](const Notification&) { getServiceOrder(); });
  auto alert = notification.object.dictionary();
  if (!alert) {
    logf("PushNotificationArrived without an alert: {}", describe(notification.object));
    return;
  }
  showAlertwithDict(alert);
}

void InterfaceController::getServiceOrder(const Notification&) {
  postToMain<InterfaceController>([](InterfaceController& self) { self.popToRootController(); });
  observeHere("PushNotificationArrivedinBackgroundMode",
              [this](const Notification& n) { getServiceOrder(n); });
  getServiceOrder();
}

void InterfaceController::getServiceOrder() {
  stopObserving("PushNotificationHandler");
  observeHere("PushNotificationGetServiceOrder",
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
  stopObserving("PushNotificationGetServiceOrder");
  std::vector<PlistValue> records;
  if (notification.object.isPresent()) records.push_back(notification.object);
  auto dict = PlistDictionary::make({{"GetStartedTask", PlistArray::make(std::move(records))}});
  postToMain<InterfaceController>([dict](InterfaceController& self) {
    self.notificationdetails_ = true;
    self.setupTablewithdict(dict);
  });
}

}  // namespace kestrava
