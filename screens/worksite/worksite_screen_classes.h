// Registration of the worksite map with the watch's screen class registry.
#pragma once

#include "screens/common/interface/screen_class_registry.h"

namespace kestrava {

// registerWorksiteScreenClasses makes WorksiteMapView buildable by the watch host.
void registerWorksiteScreenClasses(ScreenClassRegistry& registry);

}  // namespace kestrava
