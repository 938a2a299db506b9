// MenuController: the menu screen ("Kestrava"), where the technician clocks in and out, starts
// and ends a meal break and goes back to the started task.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/event_center.h"
#include "core/plist_value.h"
#include "screens/common/watchkit_common.h"

namespace kestrava {

// MenuController sends the technician's choice to the phone and presents the confirmations the
// phone asks for; its titles follow the employee record and the meal state. Taps and lifecycle
// calls come on the main thread; "reloadmenu" and "showAlertMenu" may come on the phone
// session's delivery thread, and every change of the buttons is made on the main thread.
class MenuController : public WatchKit_common {
 public:
  static constexpr std::string_view kClassName = "MenuController";

  MenuController();
  ~MenuController() override;

  void awakeWithContext(const PlistValue& context) override;
  void willActivate() override;
  void didDeactivate() override;

  // reloadbuttontitles sets the colours, titles and enabling of the buttons; with no employee
  // record it sends every screen back home instead. Main thread.
  void reloadbuttontitles();
  // Button actions. Main thread.
  void Menubutton1clicked();
  void Menubutton2clicked();
  void Menubutton4clicked();
  // showAlert: "showAlertMenu" handler, presents the phone's alert. Main thread.
  void showAlert(const Notification& notification);

  Outlet<WKInterfaceButton> menubutton1{*this, "menubutton1"};
  Outlet<WKInterfaceButton> menubutton2{*this, "menubutton2"};
  Outlet<WKInterfaceButton> menubutton3{*this, "menubutton3"};
  Outlet<WKInterfaceButton> menubutton4{*this, "menubutton4"};
};

}  // namespace kestrava
