// InterfaceController: the home screen, root of the watch app. It runs the configuration
// handshake with the phone, shows the started task (or a message in its place) and opens the
// order of a push notification.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/event_center.h"
#include "core/plist_value.h"
#include "screens/common/watchkit_common.h"

namespace kestrava {

// InterfaceController lives for the whole run of the extension. Everything it does happens on the
// main thread: taps, lifecycle calls, its event and reply handlers (handed over by the screen
// base), every change of its interface objects and own state.
//
// Registrations it keeps (one each, renewed as they are handled): "ResetWatch" (screen base),
// "DisplayMessage", "RestartWatch", "DisplayStartedTask", "PushNotificationArrived",
// "PushNotificationArrivedinBackgroundMode", "PushNotificationHandler",
// "PushNotificationGetServiceOrder".
class InterfaceController : public WatchKit_common {
 public:
  static constexpr std::string_view kClassName = "InterfaceController";
  static constexpr std::string_view kRowType = "AssignedOrderRowController";
  static constexpr std::string_view kMenuIdentifier = "Kestrava";
  static constexpr std::string_view kDetailsIdentifier = "AssignedOrderDetails";

  InterfaceController();
  ~InterfaceController() override;

  // ---- Lifecycle (main thread) ----
  void awakeWithContext(const PlistValue& context) override;
  void willActivate() override;
  void didDeactivate() override;
  void tableDidSelectRowAtIndex(WKInterfaceTable& table, std::size_t rowIndex) override;

  // ---- Home screen ----

  // getData sends {"GetConfig": "getdata"} and applies the reply; also the "RestartWatch"
  // handler. Main thread.
  void getData();
  // callStartedTask asks the phone for the started task when it is reachable. Main thread.
  void callStartedTask();
  // setupTable: "DisplayStartedTask" handler. Main thread.
  void setupTable(const Notification& notification);
  // setupTablewithdict shows "GetStartedTaskMsg" when it is a non-empty text, else lists
  // "GetStartedTask". Main thread.
  void setupTablewithdict(const PlistDictionaryPtr& dict);
  // loadview fills the table with one row per record. Main thread.
  void loadview(const PlistArrayPtr& list);
  // DisplayMessage: "DisplayMessage" handler, shows the object's "Msg". Main thread.
  void DisplayMessage(const Notification& notification);
  // MenuClicked: the action of Menubutton. Main thread.
  void MenuClicked();

  // ---- Push-notified orders ----

  // DisplayNotification: "PushNotificationArrived" handler, presents the notification's alert.
  // Main thread, as are the three below.
  void DisplayNotification(const Notification& notification);
  // getServiceOrder(notification): "PushNotificationArrivedinBackgroundMode" handler, back home
  // and straight to the request. Main thread.
  void getServiceOrder(const Notification& notification);
  // getServiceOrder(): "PushNotificationHandler" handler, asks the phone for the pushed order.
  void getServiceOrder();
  // getServiceOrderSuccess: "PushNotificationGetServiceOrder" handler, shows the order and opens
  // it.
  void getServiceOrderSuccess(const Notification& notification);

  // ---- Busy state: a short "…" while the handshake or started-task request is under way ----
  void addloader() override;
  void removeloader() override;

  // ---- Own state, for the watch host's tests (main thread) ----
  bool isFirstLoad() const { return isFirstLoad_; }
  bool canDisplayDetails() const { return canDisplayDetails_; }
  bool notificationdetails() const { return notificationdetails_; }
  const PlistArrayPtr& ordersarray() const { return ordersarray_; }

  Outlet<WKInterfaceButton> Menubutton{*this, "Menubutton"};
  Outlet<WKInterfaceLabel> DataLabel{*this, "DataLabel"};
  Outlet<WKInterfaceTable> orderTable{*this, "orderTable"};

 private:
  void showMessage(std::string text);
  void openMenu();
  bool isLoggedIn() const;

  // applyConfigReply writes the extension state from a "GetConfig" reply, on the delivery thread
  // where it arrives; it touches no screen. The handlers run on the main thread.
  static void applyConfigReply(const PlistDictionaryPtr& reply);
  void handleConfigReply(const PlistDictionaryPtr& reply);
  void handleStartedTaskReply(const PlistDictionaryPtr& reply);

  // Main thread only.
  bool isFirstLoad_ = false;
  bool canDisplayDetails_ = false;
  bool notificationdetails_ = false;
  // openedAbove_: a screen this one opened (the menu, a started task's details) may still be
  // open above it; true from the push until this screen is in view again.
  bool openedAbove_ = false;
  PlistArrayPtr ordersarray_;
};

}  // namespace kestrava
