// Order list maintenance: keeping the extension's cached segments (soarray) in step with the
// phone's answers about one segment, so the list shows the new state without asking the phone.
#pragma once

#include <optional>

#include "core/extension_delegate.h"
#include "core/plist_value.h"

namespace kestrava {

// getUTCdatefromstring turns a planned time ("yyyy-MM-dd'T'HH:mm:ss" in the technician's
// wall-clock time, seconds dropped) into the true instant by taking off the employee record's
// "TimeZoneOffset" (seconds; 0 without a record). Nothing for a value that is not such a text.
std::optional<PlistDate> getUTCdatefromstring(const ExtensionDelegate* state,
                                              const PlistValue& text);

// updateordersArraywithdict writes action into the cached copies of target's segment in list
// (the caller passes state's soarray):
// - "Started", "Stopped", "Accepted", "Rejected": the first record with target's order and
//   segment number and the same planned start and end instants is replaced by a changed copy
//   ("Stopped" becomes "Completed" for a "Complete" order) and soarray becomes the list with it;
//   without a match nothing changes;
// - any other action ("Completed", "Unactioned"): soarray becomes copies of every record, and
//   every record of target's order and segment gets the action and "ServiceOrderStatus"
//   "Complete" (for "Completed") or "Realesed".
// target and the records of list are never changed. An absent action (an outcome that was not a
// success) changes nothing: passing it on would wipe "Action" and mark the segment released.
void updateordersArraywithdict(ExtensionDelegate& state, const PlistDictionaryPtr& target,
                               const PlistValue& action, const PlistArrayPtr& list);

// updateordersArray marks every "Started" record of soarray as stopped, in place: "Action"
// "Completed" for a "Complete" order, else "Stopped", and "IsSegmentStarted" "false".
void updateordersArray(ExtensionDelegate& state);

}  // namespace kestrava
