// Registers the worksite map.
#include "screens/worksite/worksite_screen_classes.h"

#include <string>

#include "screens/worksite/worksite_map_view.h"

namespace kestrava {

// Registers one screen class under its kClassName string, with an empty second argument, in the
// registry the caller passes.
void registerWorksiteScreenClasses(ScreenClassRegistry& registry) {
  registry.registerClass<WorksiteMapView>(std::string(WorksiteMapView::kClassName), {});
}

}  // namespace kestrava
