// Table rows.
#include "screens/common/interface/interface_table.h"

#include "core/log.h"
#include "screens/common/interface/row_controller.h"

namespace kestrava {

// Builds a table's rows through a replaceable factory; the one set here serves two row type names
// with the same row class. Rows are replaced as a whole, never resized in place.
WKInterfaceTable::WKInterfaceTable(std::string name)
    : WKInterfaceObject(std::move(name)),
      factory_([](std::string_view rowType) -> std::shared_ptr<WKInterfaceRowController> {
        if (rowType == "AssignedOrderRowController" || rowType == "MenuTableRowController") {
          return makeRowController(AssignedOrderRowController::kClassName);
        }
        return nullptr;
      }) {}

void WKInterfaceTable::setNumberOfRows(std::size_t count, std::string_view rowType) {
  checkMainThread("setNumberOfRows");
  // Filled aside, so the old rows stay in place until the new set is settled.
  std::vector<std::shared_ptr<WKInterfaceRowController>> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto row = factory_ ? factory_(rowType) : nullptr;
    if (!row) {
      logf("table \"{}\" has no row type \"{}\"; it is left without rows", name(), rowType);
      // One failed row discards those already made. A count of 0 never asks the factory, so an
      // unknown type goes unlogged then.
      rows.clear();
      break;
    }
    rows.push_back(std::move(row));
  }
  // Recorded even when the type was refused.
  rowType_ = std::string(rowType);
  rows_ = std::move(rows);
  changed();
}

void WKInterfaceTable::setRowFactory(RowFactory factory) {
  factory_ = std::move(factory);
}

std::shared_ptr<WKInterfaceRowController> WKInterfaceTable::rowAt(std::size_t index) const {
  checkMainThread("rowControllerAtIndex");
  return index < rows_.size() ? rows_[index] : nullptr;
}

}  // namespace kestrava
