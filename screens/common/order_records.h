// The order records of a list the phone sends: the started tasks on the home screen and a page
// of the assigned orders list.
#pragma once

#include <string_view>

#include "core/plist_value.h"

namespace kestrava {

// orderRecords gives the records list holds, in order. An absent list counts as an empty one.
// Any other value that is not a list counts as an empty one too, and an item that is not a record
// is left out, each with a log line naming key (the message key the list came under), so that
// rows and records keep the same indexes.
//
//   PlistArrayPtr records = orderRecords(message->get(names::kOrders), names::kOrders);
PlistArrayPtr orderRecords(const PlistValue& list, std::string_view key);

}  // namespace kestrava
