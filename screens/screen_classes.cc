// Registers every built screen class.
#include "screens/screen_classes.h"

#include "screens/home/home_screen_classes.h"

namespace kestrava {

void registerScreenClasses(ScreenClassRegistry& registry) {
  declareSystemScreenClasses(registry);
  registerHomeScreenClasses(registry);
}

}  // namespace kestrava
