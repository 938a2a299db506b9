// The modes of kestrava-sim, each a whole run that returns the program's exit status: serve the
// page, play a scenario, check the protocol without a browser, soak the watch with chaos, or
// write the protocol as JSON Schema or as a readable reference.
#pragma once

#include <iosfwd>

#include "sim/sim_options.h"

namespace kestrava::sim {

// runSimulatorMode runs the mode the command line picked, writing what a person needs to out and
// err. REQUIRES: called on the program's main thread, before any other thread has started.
int runSimulatorMode(const SimCommandLine& options, std::ostream& out, std::ostream& err);

}  // namespace kestrava::sim
