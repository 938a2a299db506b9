// kestrava-sim: the watch and its phone in a browser, or a run without one. Reads the command
// line and picks the mode.
#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "sim/sim_modes.h"
#include "sim/sim_options.h"

int main(int argc, char** argv) {
  using namespace kestrava::sim;
  // Each thread that allocates would otherwise get a malloc arena of its own, each holding on to
  // its own peak; the few busy threads here share two.
  mallopt(M_ARENA_MAX, 2);
  auto parsed = parseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::cerr << "kestrava-sim: " << parsed.message() << "\n\n" << simUsage();
    return 2;
  }
  const SimCommandLine& options = parsed.value();
  if (options.help) {
    std::cout << simUsage();
    return 0;
  }
  return runSimulatorMode(options, std::cout, std::cerr);
}
