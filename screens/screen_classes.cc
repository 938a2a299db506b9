// Registers every built screen class.
#include "screens/screen_classes.h"

#include "screens/home/home_screen_classes.h"
#include "screens/orders/order_screen_classes.h"
#include "screens/segment/segment_screen_classes.h"
#include "screens/worksite/worksite_screen_classes.h"

namespace kestrava {

// Fills the registry passed in, first declaring the system's screen classes and then letting the
// home, order, segment and worksite groups each add their own.
void registerScreenClasses(ScreenClassRegistry& registry) {
  declareSystemScreenClasses(registry);
  registerHomeScreenClasses(registry);
  registerOrderScreenClasses(registry);
  registerSegmentScreenClasses(registry);
  registerWorksiteScreenClasses(registry);
}

}  // namespace kestrava
