// The rule that sets the four action buttons of the order detail screen from a segment record
// and the phone's settings: which are shown, their titles and colours, and what each tap reads.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "core/plist_value.h"
#include "screens/common/interface/interface_types.h"

namespace kestrava {

// ButtonLook is one button as the redraw leaves it.
struct ButtonLook {
  bool hidden = false;
  // title and color are empty when the redraw leaves them as they were.
  std::optional<std::string> title;
  std::optional<Color> color;
  // entry is the button's buttonsdict entry: the title, "" for a hidden button, or none when the
  // redraw did not touch the button.
  std::optional<std::string> entry;
  friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

// OrderButtons is Button1 (Start/Stop), Button2 (Accept), Button3 (Reject) and Button4
// (Complete/Release), in that order.
using OrderButtons = std::array<ButtonLook, 4>;

// orderButtons decides the four buttons for record:
// - Button4 reads the text of "Complete" (green) when "ServiceOrderStatus" is "Realesed", else
//   the text of "Release" (red); its entry is set even while it is hidden;
// - Button1 is shown when canActivateSegment is "1" or "2" and "Action" is not "Rejected", as
//   Stop (grey) while "IsSegmentStarted" reads true, else as Start (orange);
// - by "Action": "Unactioned" shows Accept and Reject; "Accepted" hides Accept and shows Reject;
//   "Rejected" shows only Accept; "Started", "Stopped", "Completed" and "Released" hide both;
//   any other value (or none) shows Accept and Reject as they were, without entries.
// Titles are the localised texts of "Start", "Stop", "Accept", "Reject", "Complete", "Release".
OrderButtons orderButtons(const PlistDictionaryPtr& record, const PlistValue& canActivateSegment);

}  // namespace kestrava
