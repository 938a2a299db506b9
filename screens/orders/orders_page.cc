// Reading a page of assigned orders.
#include "screens/orders/orders_page.h"

#include "core/protocol_names.h"
#include "core/readings.h"

namespace kestrava {

// Turns two raw values of the orders data, the record total and a segment's action, into what the
// list shows, using functions that share no state.
std::int64_t pageCount(std::string_view pagecounter) {
  const std::int64_t total = integerReading(PlistValue(pagecounter));
  std::int64_t pages = total / kOrdersPageSize;
  // Integer division drops the last, partly filled page: 45 gives 2 with 5 left over, so 3 pages,
  // while 40 stays at 2.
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
