// WKInterfaceTable: a table of the layout, whose rows are row controllers of a row type.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screens/common/interface/interface_object.h"

namespace kestrava {

class WKInterfaceRowController;

// WKInterfaceTable holds rows of one row type. REQUIRES: main thread.
//
//   orderTable->setNumberOfRows(records.size(), "AssignedOrderRowController");
//   auto row = orderTable->rowControllerAtIndex<AssignedOrderRowController>(i);
//   if (row) row->DataLabel->setAttributedText(text);
class WKInterfaceTable final : public WKInterfaceObject {
 public:
  // RowFactory makes a new row of a row type, with its objects, or returns nullptr for a row type
  // the table does not have. The watch host installs one built from the layout.
  using RowFactory =
      std::function<std::shared_ptr<WKInterfaceRowController>(std::string_view rowType)>;

  static constexpr InterfaceObjectKind kKind = InterfaceObjectKind::kTable;

  // A table made outside the watch host makes AssignedOrderRowController rows for the system's
  // two row types.
  explicit WKInterfaceTable(std::string name);
  InterfaceObjectKind kind() const override { return kKind; }

  // setNumberOfRows replaces every row by count new rows of rowType. A row type the table does not
  // have is logged and leaves the table without rows.
  void setNumberOfRows(std::size_t count, std::string_view rowType);
  std::size_t numberOfRows() const { return rows_.size(); }
  const std::string& rowType() const { return rowType_; }

  // rowControllerAtIndex returns the row at index as a T, or nullptr when index is past the end
  // or the row is of another class.
  template <class T = WKInterfaceRowController>
  std::shared_ptr<T> rowControllerAtIndex(std::size_t index) const {
    return std::dynamic_pointer_cast<T>(rowAt(index));
  }

  // setRowFactory is for the watch host.
  void setRowFactory(RowFactory factory);
  const std::vector<std::shared_ptr<WKInterfaceRowController>>& rows() const { return rows_; }

 private:
  std::shared_ptr<WKInterfaceRowController> rowAt(std::size_t index) const;

  RowFactory factory_;
  std::string rowType_;
  std::vector<std::shared_ptr<WKInterfaceRowController>> rows_;
};

}  // namespace kestrava
