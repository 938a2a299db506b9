// The alerts the order actions build: the confirmation before accept, reject, complete and
// release, and the clock-in hint before a start.
#pragma once

#include <string_view>

#include "core/plist_value.h"

namespace kestrava {

// OrderAction is a segment action that the phone confirms with the technician first.
enum class OrderAction { kAccept, kReject, kComplete, kRelease };

// confirmationAlert is the AlertSpec of exactly six entries for action on record: "Title" the
// text of "EventConfirmation", "Message" the text of "AcceptMessage" (and so on), "Buttons" "2",
// "SODict" the record itself, "Action" "Accepted" / "Rejected" / "Completed" / "Released", and
// "SuccessMessage" the localisation key "AcceptSuccess" (and so on), not its text. Confirmed,
// this very AlertSpec is the request to the phone.
PlistDictionaryPtr confirmationAlert(OrderAction action, const PlistDictionaryPtr& record);

// clockInAlert: "Title" the text of "ClockinHeader", "Message" the text of
// "SegmentClockInMessage", "Buttons" "1".
PlistDictionaryPtr clockInAlert();

}  // namespace kestrava
