// Registration of the assigned orders list and the order detail screen with the watch's screen
// class registry.
#pragma once

#include "screens/common/interface/screen_class_registry.h"

namespace kestrava {

// registerOrderScreenClasses makes AssignedOrders and WK_AssignedOrdersDetails, with their
// button actions, buildable by the watch host. Programs and tests call registerScreenClasses
// (screens/screen_classes.h), which calls this.
void registerOrderScreenClasses(ScreenClassRegistry& registry);

}  // namespace kestrava
