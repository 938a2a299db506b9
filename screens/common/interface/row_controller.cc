// Row classes by name.
#include "screens/common/interface/row_controller.h"

namespace kestrava {

WKInterfaceRowController::~WKInterfaceRowController() = default;

std::shared_ptr<WKInterfaceRowController> makeRowController(std::string_view className) {
  if (className == AssignedOrderRowController::kClassName) {
    return std::make_shared<AssignedOrderRowController>();
  }
  return nullptr;
}

const std::vector<OutletDeclaration>* rowClassOutlets(std::string_view className) {
  // Read once from a row's Outlet members, as the screen class registry reads a screen's.
  static const std::vector<OutletDeclaration> kAssignedOrderRow =
      AssignedOrderRowController().declaredOutlets();
  if (className == AssignedOrderRowController::kClassName) return &kAssignedOrderRow;
  return nullptr;
}

}  // namespace kestrava
