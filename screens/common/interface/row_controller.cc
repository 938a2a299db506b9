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
  static const std::vector<OutletDeclaration> kAssignedOrderRow{
      {"DataLabel", InterfaceObjectKind::kLabel},
      {"ActionBackground", InterfaceObjectKind::kButton}};
  if (className == AssignedOrderRowController::kClassName) return &kAssignedOrderRow;
  return nullptr;
}

}  // namespace kestrava
