// A page of assigned orders as the list reads it: the page count from "TotalRecords" and the row
// colour of each segment state (the records themselves: screens/common/order_records.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/plist_value.h"
#include "screens/common/interface/interface_types.h"

namespace kestrava {

// kOrdersPageSize is the number of records the phone puts on a page.
inline constexpr std::int64_t kOrdersPageSize = 20;

// pageCount is the number of pages for pagecounter, the text of "TotalRecords": its leading
// decimal integer (0 when it has none, as for "N/A") divided by the page size, plus one for a
// remainder. "20" gives 1, "21" gives 2, "41" gives 3.
std::int64_t pageCount(std::string_view pagecounter);

// rowColor is the background of a row by the record's "Action": "Started" orange, "Stopped"
// grey, "Completed" green, "Unactioned" red, "Accepted" light green, "Rejected" black; nothing
// (the layout's own) for any other value.
std::optional<Color> rowColor(const PlistValue& action);

}  // namespace kestrava
