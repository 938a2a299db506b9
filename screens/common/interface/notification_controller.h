// NotificationController: the screen of the system's notification interface. It adds nothing to
// the platform's notification controller; what it shows comes from the layout.
#pragma once

#include "screens/common/interface/interface_controller.h"

namespace kestrava {

// WKUserNotificationInterfaceController is the platform's base of notification screens.
class WKUserNotificationInterfaceController : public WKInterfaceController {};

class NotificationController final : public WKUserNotificationInterfaceController {
 public:
  static constexpr std::string_view kClassName = "NotificationController";
};

}  // namespace kestrava
