// Registration of the segment text chooser and editor with the watch's screen class registry.
#pragma once

#include "screens/common/interface/screen_class_registry.h"

namespace kestrava {

// registerSegmentScreenClasses makes WK_SegmentText and WK_SegmentDetails, with their button
// actions and outlets, buildable by the watch host.
void registerSegmentScreenClasses(ScreenClassRegistry& registry);

}  // namespace kestrava
