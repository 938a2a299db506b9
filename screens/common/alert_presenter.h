// The alert presenter: shows any AlertSpec (built by the watch or sent by the phone) as an alert
// and carries out what each of its buttons does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/plist_value.h"
#include "screens/common/interface/interface_controller.h"

namespace kestrava {

// AlertRequestSender sends a confirmed request to the phone (the presenting screen's common
// sender).
using AlertRequestSender = std::function<void(PlistDictionaryPtr request)>;

// alertButtonTitles gives the buttons an AlertSpec shows, in order: "OK" for "Buttons" "1";
// otherwise "View"/"Dismiss" with "PushDict", "Append"/"Replace" with "str", else "Yes"/"No".
std::vector<std::string> alertButtonTitles(const PlistDictionary& alertSpec);

// presentAlertSpec queues on the main thread, and returns at once: close the alert the screen
// still shows (without running its buttons), then present the alert alertSpec describes with its
// title and message. The buttons, run on the main thread after the alert closed:
// - "OK": a reset (post "ResetWatch" without an object, then clear isNotificationReceived) when
//   the title is the text of "ATNoInternet" or "Action" is "jumptohome"; "SaveText" when
//   "ServiceCall" is "SetSegmentText" and the title is the text of "EventSuccess"; else nothing;
// - first of two, unless "str" is present: "ClockOutYes", "StartMealYes" or "EndMealStartTask"
//   for the "ServiceCall"s "ClockOut", "StartMeal", "EndMeal"; the alertSpec itself for an "Action"
//   of "Accepted", "Rejected", "Completed" or "Released"; a copy with "SegmentTaskAction"
//   "StartSegment" for "ServiceCall" "StartSegment"; with "PushDict", "ResetWatch" and then
//   "PushNotificationHandler", both with the alertSpec;
// - second of two, unless "str" is present: "EndMealNoTask" for "ServiceCall" "EndMeal".
// Requests go through send. A alertSpec that is not a dictionary (null) is logged and not shown; an
// alert for a screen that is gone by then is dropped. Safe from any thread; screen is locked on
// the main thread.
void presentAlertSpec(ScreenRef<WKInterfaceController> screen, PlistDictionaryPtr alertSpec,
                      AlertRequestSender send);

}  // namespace kestrava
