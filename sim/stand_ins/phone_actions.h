// apply: the phone operator's actions, as values, carried out on the phone stand-in; one place
// for the simulator's API, scenario files and kestrava-phone's console.
#pragma once

#include "core/plist_value.h"
#include "core/status.h"
#include "sim/scenario/sim_commands.h"
#include "sim/stand_ins/phone_stand_in.h"

namespace kestrava::sim {

// AppliedAction is what an action did: the action as carried out, so that a replay does the same
// (a toggle of the internet becomes the state it led to), and for a push the notification to
// hand to the watch's platform (the phone only builds it; delivering it is the caller's part).
struct AppliedAction {
  PhoneAction done;
  PlistDictionaryPtr notification;
};

// apply carries out action on phone; a push about a segment the phone does not have is refused,
// naming it. Every kind of PhoneAction is handled here (a std::visit without a fallback, so a new
// kind fails to compile until it is).
//
//   auto applied = apply(phone, PhoneAction{PhoneInternet{}});
//   if (applied.ok()) record(applied->done);
Result<AppliedAction> apply(PhoneStandIn& phone, const PhoneAction& action);

}  // namespace kestrava::sim
