// The checks the chaos soak makes on every snapshot of the watch (docs/snapshot.md's JSON).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "core/status.h"

namespace kestrava::sim {

// checkSnapshot fails, saying what is wrong, when the snapshot shows what the watch can never
// show: an empty stack, a screen in view that is not on the stack (or is not the top one), an
// alert or text input presented by a screen not on the stack, both at once, or a screen in view
// under one. settled says the phone has gone quiet and every request has been answered: then no
// screen may still show its busy indicator.
Status checkSnapshot(const nlohmann::json& snapshot, bool settled);

}  // namespace kestrava::sim
