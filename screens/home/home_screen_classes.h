// Registration of the home and menu screen classes with the watch's screen class registry.
#pragma once

#include "screens/common/interface/screen_class_registry.h"

namespace kestrava {

// registerHomeScreenClasses makes InterfaceController and MenuController, with their button
// actions and outlets, buildable by the watch host.
void registerHomeScreenClasses(ScreenClassRegistry& registry);

}  // namespace kestrava
