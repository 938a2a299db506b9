// Row controllers: the objects of one table row. AssignedOrderRowController serves both row types
// of the system, "AssignedOrderRowController" and "MenuTableRowController".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screens/common/interface/interface_button.h"
#include "screens/common/interface/interface_label.h"
#include "screens/common/interface/outlet.h"

namespace kestrava {

// WKInterfaceRowController is the base of every row class; its outlets are the row's objects.
class WKInterfaceRowController : public OutletContainer {
 public:
  ~WKInterfaceRowController() override;
};

// AssignedOrderRowController: a label carrying the row's text on a button that serves as the
// row's coloured background.
class AssignedOrderRowController final : public WKInterfaceRowController {
 public:
  static constexpr std::string_view kClassName = "AssignedOrderRowController";

  Outlet<WKInterfaceLabel> DataLabel{*this, "DataLabel"};
  Outlet<WKInterfaceButton> ActionBackground{*this, "ActionBackground"};
};

// makeRowController makes a row of the named row class, or returns nullptr for a class that does
// not exist.
std::shared_ptr<WKInterfaceRowController> makeRowController(std::string_view className);

// rowClassOutlets lists the outlets of the named row class, or returns nullptr for a class that
// does not exist.
const std::vector<OutletDeclaration>* rowClassOutlets(std::string_view className);

}  // namespace kestrava
