// The text of a started-task row on the home screen: planned times on the first line, then job,
// model and worksite, styled run by run.
#pragma once

#include <cstddef>

#include "core/plist_value.h"
#include "screens/common/interface/interface_types.h"

namespace kestrava {

// startedTaskRowText reads "<start> To <end>\n<job>\n<model>\n<city>, <state>": the start time
// white, " To " in the label's own colour and the end time in end-time red, all at 13 points;
// the rest white at 12 points. A missing, blank or unreadable value shows as "N/A".
StyledText startedTaskRowText(const PlistDictionaryPtr& record, std::size_t index);

}  // namespace kestrava
