// The home screen's side of push notifications: the notification's alert, the request for an
// allocated order and showing that order as the home screen's single row.
#include <utility>

#include "core/extension.h"
#include "core/log.h"
#include "core/protocol_names.h"
#include "screens/home/home_screen.h"

namespace kestrava {

void InterfaceController::DisplayNotification(const Notification& notification) {
  // Observed until the alert's "View" asks for the order (or the order is asked for otherwise).
  observeOnceOnMain<InterfaceController>(
      names::kPushNotificationHandler, nullptr,
      [](InterfaceController& self, const Notification&) { self.getServiceOrder(); });
  auto alert = notification.object.dictionary();
  if (!alert) {
    logf("PushNotificationArrived without an alert: {}", describe(notification.object));
    return;
  }
  showAlertwithDict(alert);
}

void InterfaceController::getServiceOrder(const Notification&) {
  // On the main thread: back home before the request leaves, so that the home screen is shown
  // on its own before the answer opens the order on top of it.
  popToRootController();
  observeOnMain<InterfaceController>(names::kPushNotificationArrivedinBackgroundMode,
                                     &InterfaceController::getServiceOrder);
  getServiceOrder();
}

void InterfaceController::getServiceOrder() {
  stopObserving(names::kPushNotificationHandler);
  observeOnceOnMain(names::kPushNotificationGetServiceOrder, nullptr,
                    &InterfaceController::getServiceOrderSuccess);
  if (!isLoggedIn()) return;
  auto state = WKExtension::sharedExtension().delegate();
  auto pushdict = state ? state->pushdict() : nullptr;
  if (!pushdict) {
    // Without the allocation record the phone could not tell which order is meant.
    logLine("getServiceOrder: no push allocation record; nothing sent");
    return;
  }
  sendMessagetoWatchappwithDict(PlistDictionary::make({{names::kGetServiceOrder, pushdict}}));
}

void InterfaceController::getServiceOrderSuccess(const Notification& notification) {
  std::vector<PlistValue> records;
  if (notification.object.isPresent()) records.push_back(notification.object);
  notificationdetails_ = true;
  setupTablewithdict(
      PlistDictionary::make({{names::kGetStartedTask, PlistArray::make(std::move(records))}}));
}

}  // namespace kestrava
