// Reading a page of assigned orders.
#include "screens/orders/orders_page.h"

#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/protocol_names.h"
#include "core/readings.h"

namespace kestrava {

PlistArrayPtr pageRecords(const PlistValue& orders) {
  auto list = orders.array();
  if (!list) {
    logf("DisplayServiceOrders: \"Orders\" is a {}, not a list; drawn as an empty page",
         kindName(orders.kind()));
    return PlistArray::make();
  }
  std::vector<PlistValue> records;
  std::size_t index = 0;
  for (auto& item : list->items()) {
    if (item.isDictionary()) {
      records.push_back(std::move(item));
    } else {
      logf("DisplayServiceOrders: item {} is a {}, not an order record; left out", index,
           kindName(item.kind()));
    }
    ++index;
  }
  if (records.size() == list->size()) return list;
  return PlistArray::make(std::move(records));
}

std::int64_t pageCount(std::string_view pagecounter) {
  const std::int64_t total = integerReading(PlistValue(pagecounter));
  std::int64_t pages = total / kOrdersPageSize;
  if (total % kOrdersPageSize != 0) ++pages;
  return pages;
}

std::optional<Color> rowColor(const PlistValue& action) {
  if (isText(action, names::kStarted)) return palette::kOrange;
  if (isText(action, names::kStopped)) return palette::kGrey;
  if (isText(action, names::kCompleted)) return palette::kGreen;
  if (isText(action, names::kUnactioned)) return palette::kRed;
  if (isText(action, names::kAccepted)) return palette::kLightGreen;
  if (isText(action, names::kRejected)) return palette::kBlack;
  return std::nullopt;
}

}  // namespace kestrava
