// Registers the home and menu screens.
#include "screens/home/home_screen_classes.h"

#include <string>

#include "screens/home/home_screen.h"
#include "screens/home/menu_screen.h"

namespace kestrava {

void registerHomeScreenClasses(ScreenClassRegistry& registry) {
  // The host finds an action by its text, so renaming a method leaves the registered name as it
  // was; the two must be kept in step by hand.
  registry.registerClass<InterfaceController>(std::string(InterfaceController::kClassName),
                                              {{"MenuClicked", &InterfaceController::MenuClicked}});
  // Only methods listed here can be reached as button actions by name.
  registry.registerClass<MenuController>(
      std::string(MenuController::kClassName),
      {{"Menubutton1clicked", &MenuController::Menubutton1clicked},
       {"Menubutton2clicked", &MenuController::Menubutton2clicked},
       {"Menubutton4clicked", &MenuController::Menubutton4clicked}});
}

}  // namespace kestrava
