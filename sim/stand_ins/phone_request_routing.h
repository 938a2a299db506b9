// routeRequest: which of the phone's rules answers a request of the watch, read from its keys.
#pragma once

#include "core/plist_value.h"
#include "sim/stand_ins/phone_rules.h"

namespace kestrava::sim {

// routeRequest hands request to the rule for what it asks, testing its keys in the order the
// phone app does ("GetConfig", "MenuAction", a confirmed start, "StartSegment", "EndSegment",
// the service calls, the segment actions, "GetServiceOrder"); a request none of them takes gets
// an empty reply and one log line. A null request is read as an empty one.
void routeRequest(PhoneRules& rules, const PlistDictionaryPtr& request, PhoneAnswer& out);

}  // namespace kestrava::sim
