// The styled texts of order records: the rows of the home screen and the assigned orders list,
// and the detail text of the order detail screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/plist_value.h"
#include "screens/common/interface/interface_types.h"

namespace kestrava {

// orderValueText is the display text of record[key] (see NewCommon), with a line feed before it
// when lineBreak is set; a value that cannot be shown (a planned time in another form) is "N/A".
std::string orderValueText(std::string_view key, std::size_t index, bool lineBreak,
                           const PlistDictionaryPtr& record);

// orderRowText reads "<start> To <end>\n<job>\n<model>\n<city>, <state>": the start time white,
// " To " in the label's own colour and the end time in end-time red, all at 13 points; the rest
// white at 12 points. City and state come from the record's "WorksiteAddress". The home screen's
// started-task rows show it as it is.
StyledText orderRowText(const PlistDictionaryPtr& record, std::size_t index);

// orderNumberRun is "<order>-<segment>\n", white at 12 points: the first line of a list row and
// of the detail text.
TextRun orderNumberRun(const PlistDictionaryPtr& record, std::size_t index);

// assignedOrderRowText is a row of the assigned orders list: orderNumberRun, then orderRowText.
StyledText assignedOrderRowText(const PlistDictionaryPtr& record, std::size_t index);

// orderDetailText is the order detail screen's text: the order number line, the planned times
// styled as in a row, then white at 12 points the action, the promised date (with the text of
// "PromisedDate" before it), job, model, customer and "DisplayWorksiteAddress", one to a line.
StyledText orderDetailText(const PlistDictionaryPtr& record);

}  // namespace kestrava
