// Reading the order records of a list.
#include "screens/common/order_records.h"

#include <utility>
#include <vector>

#include "core/log.h"

namespace kestrava {

// Keeps the dictionary items of a received list in their order; when none is dropped the caller
// gets the array read from the value, otherwise a new one.
PlistArrayPtr orderRecords(const PlistValue& list, std::string_view key) {
  if (list.isAbsent()) return PlistArray::make();
  auto items = list.array();
  if (!items) {
    logf("\"{}\" is a {}, not a list: read as no orders", key, kindName(list.kind()));
    return PlistArray::make();
  }
  std::vector<PlistValue> records;
  std::size_t index = 0;
  for (auto& item : items->items()) {
    if (item.isDictionary()) {
      records.push_back(std::move(item));
    } else {
      logf("\"{}\": item {} is a {}, not an order record; left out", key, index,
           kindName(item.kind()));
    }
    // Counts dropped items too, so a logged index is the position in the received list.
    ++index;
  }
  if (records.size() == items->size()) return items;
  return PlistArray::make(std::move(records));
}

}  // namespace kestrava
