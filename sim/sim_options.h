// The command line of kestrava-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/status.h"
#include "sim/http/sim_server.h"
#include "sim/simulator/simulator.h"

namespace kestrava::sim {

struct SimCommandLine {
  ServerOptions server;
  SimulatorOptions simulator;
  std::string scriptPath;  // empty: serve the page
  // --chaos SEED --steps N: a soak run instead of the page.
  std::optional<std::uint64_t> chaosSeed;
  std::uint64_t chaosSteps = 10000;
  bool chaosTrace = false;  // --trace: each step on standard output
  // --lint-only: run the session (the launch, or --script) without serving the page and report
  // what the protocol checker found.
  bool lintOnly = false;
  // --protocol-schema, --protocol-doc: write the protocol's JSON Schema, or its readable
  // reference, to standard output instead of running the watch.
  bool protocolSchema = false;
  bool protocolDoc = false;
  bool help = false;
};

// parseSimOptions reads the arguments after the program's name (--port, --host, --allow-remote,
// --phone, --data, --script, --record, --lint-only, --protocol-schema, --protocol-doc, --chaos,
// --steps, --trace, --static, --quiet, --help; values also as --port=N). A refused command line
// says why and names the option.
Result<SimCommandLine> parseSimOptions(const std::vector<std::string>& args);

// simUsage is the text --help prints: every option, with its default.
std::string simUsage();

}  // namespace kestrava::sim
