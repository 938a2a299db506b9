// The registry of screen classes and the declarations of the system's screens.
#include "screens/common/interface/screen_class_registry.h"

#include "screens/common/interface/notification_controller.h"

namespace kestrava {
// Keeps the screen classes in a name-keyed map behind a mutex and fills the shared registry with
// the system's set. declareClass and the header's registerClass both build a ScreenClass and hand
// it to add, which stores it as a shared const object. find gives out that pointer, so a caller
// can go on using a class after the lock is released, even if a later add replaces the entry.
std::shared_ptr<ScreenClassRegistry> ScreenClassRegistry::shared() {
  // The lambda runs once, on the first call, and the language makes concurrent first callers wait
  // for it, so nobody gets the registry before its classes are declared.
  static const std::shared_ptr<ScreenClassRegistry> registry = [] {
    auto r = std::make_shared<ScreenClassRegistry>();
    declareSystemScreenClasses(*r);
    return r;
  }();
  return registry;
}

void ScreenClassRegistry::declareClass(std::string name, std::vector<std::string> actionNames) {
  ScreenClass cls;
  cls.name = std::move(name);
  // The empty function only makes hasAction true for the name; calling it would throw
  // std::bad_function_call.
  for (auto& action : actionNames) cls.actions.emplace(std::move(action), ScreenClass::Action());
  add(std::move(cls));
}

void ScreenClassRegistry::add(ScreenClass cls) {
  MutexLock lock(mu_);
  // Copied because cls is moved from in the next statement, which still needs the key.
  auto name = cls.name;
  classes_[name] = std::make_shared<const ScreenClass>(std::move(cls));
}

std::shared_ptr<const ScreenClass> ScreenClassRegistry::find(std::string_view name) const {
  MutexLock lock(mu_);
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

std::vector<std::string> ScreenClassRegistry::classNames() const {
  MutexLock lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, cls] : classes_) names.push_back(name);
  return names;
}

void declareSystemScreenClasses(ScreenClassRegistry& registry) {
  registry.declareClass("InterfaceController", {"MenuClicked"});
  registry.declareClass("MenuController",
                        {"Menubutton1clicked", "Menubutton2clicked", "Menubutton4clicked"});
  registry.declareClass("AssignedOrders", {"NextClicked", "PrevClicked"});
  registry.declareClass("WK_AssignedOrdersDetails",
                        {"Button1Clicked", "Button2Clicked", "Button3Clicked", "Button4Clicked"});
  registry.declareClass("WK_SegmentText", {"ComplaintClicked", "CauseClicked", "CorrectionClicked",
                                           "CoverageClicked", "GeneralClicked"});
  registry.declareClass("WK_SegmentDetails", {"AppendClicked", "ReplaceClicked", "ClearClicked",
                                              "SaveButtonClicked", "ResetClicked"});
  registry.declareClass("WorksiteMapView", {});
  registry.registerClass<NotificationController>(std::string(NotificationController::kClassName),
                                                 {});
}

}  // namespace kestrava
