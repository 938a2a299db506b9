// The one registration of every screen class built into the watch.
#pragma once

#include "screens/common/interface/screen_class_registry.h"

namespace kestrava {

// registerScreenClasses declares every screen class of the system (declareSystemScreenClasses)
// and registers each one that is built, so that a class not built yet shows as a placeholder. A
// new group of screens adds its registration here and links its library into kestrava_screens:
//
//   void registerScreenClasses(ScreenClassRegistry& registry) {
//     declareSystemScreenClasses(registry);
//     registerHomeScreenClasses(registry);
//     registerOrderScreenClasses(registry);  // the new group's own registration function
//   }
//
// Programs and tests call this rather than a group's own function.
void registerScreenClasses(ScreenClassRegistry& registry);

}  // namespace kestrava
