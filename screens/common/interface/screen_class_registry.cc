// The registry of screen classes and the declarations of the system's screens.
#include "screens/common/interface/screen_class_registry.h"

#include "screens/common/interface/notification_controller.h"

namespace kestrava {
namespace {

constexpr auto kButton = InterfaceObjectKind::kButton;
constexpr auto kLabel = InterfaceObjectKind::kLabel;
constexpr auto kTable = InterfaceObjectKind::kTable;
constexpr auto kMap = InterfaceObjectKind::kMap;

}  // namespace

std::shared_ptr<ScreenClassRegistry> ScreenClassRegistry::shared() {
  static const std::shared_ptr<ScreenClassRegistry> registry = [] {
    auto r = std::make_shared<ScreenClassRegistry>();
    declareSystemScreenClasses(*r);
    return r;
  }();
  return registry;
}

void ScreenClassRegistry::declareClass(std::string name, std::vector<std::string> actionNames,
                                       std::vector<OutletDeclaration> outlets) {
  ScreenClass cls;
  cls.name = std::move(name);
  for (auto& action : actionNames) cls.actions.emplace(std::move(action), ScreenClass::Action());
  cls.outlets = std::move(outlets);
  add(std::move(cls));
}

void ScreenClassRegistry::add(ScreenClass cls) {
  std::lock_guard lock(mu_);
  // A class registered without outlets keeps the ones its declaration named.
  if (auto it = classes_.find(cls.name); it != classes_.end() && cls.outlets.empty()) {
    cls.outlets = it->second->outlets;
  }
  auto name = cls.name;
  classes_[name] = std::make_shared<const ScreenClass>(std::move(cls));
}

std::shared_ptr<const ScreenClass> ScreenClassRegistry::find(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

std::vector<std::string> ScreenClassRegistry::classNames() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, cls] : classes_) names.push_back(name);
  return names;
}

void declareSystemScreenClasses(ScreenClassRegistry& registry) {
  registry.declareClass("InterfaceController", {"MenuClicked"},
                        {{"Menubutton", kButton}, {"DataLabel", kLabel}, {"orderTable", kTable}});
  registry.declareClass("MenuController",
                        {"Menubutton1clicked", "Menubutton2clicked", "Menubutton4clicked"},
                        {{"menubutton1", kButton},
                         {"menubutton2", kButton},
                         {"menubutton3", kButton},
                         {"menubutton4", kButton}});
  registry.declareClass("AssignedOrders", {"NextClicked", "PrevClicked"},
                        {{"NoOrdersFound", kLabel},
                         {"OrderTable", kTable},
                         {"PreviousButton", kButton},
                         {"NextButton", kButton}});
  registry.declareClass("WK_AssignedOrdersDetails",
                        {"Button1Clicked", "Button2Clicked", "Button3Clicked", "Button4Clicked"},
                        {{"Button1", kButton},
                         {"Button2", kButton},
                         {"Button3", kButton},
                         {"Button4", kButton},
                         {"Menutable", kTable},
                         {"DataLabel", kLabel}});
  registry.declareClass("WK_SegmentText",
                        {"ComplaintClicked", "CauseClicked", "CorrectionClicked", "CoverageClicked",
                         "GeneralClicked"},
                        {{"ComplaintButton", kButton},
                         {"CauseButton", kButton},
                         {"CorrectionButton", kButton},
                         {"CoverageButton", kButton},
                         {"GeneralButton", kButton}});
  registry.declareClass(
      "WK_SegmentDetails",
      {"AppendClicked", "ReplaceClicked", "ClearClicked", "SaveButtonClicked", "ResetClicked"},
      {{"DataLabel", kLabel},
       {"AppendButton", kButton},
       {"ReplaceButton", kButton},
       {"ClearButton", kButton},
       {"SaveButton", kButton},
       {"ResetButton", kButton}});
  registry.declareClass("WorksiteMapView", {}, {{"mapview", kMap}});
  registry.registerClass<NotificationController>(std::string(NotificationController::kClassName),
                                                 {});
}

}  // namespace kestrava
