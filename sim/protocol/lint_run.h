// The protocol check without a browser (kestrava-sim --lint-only): a session with the phone,
// scripted or just the launch, and a report of what the checker found in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"
#include "sim/scenario/sim_controls.h"

namespace kestrava::sim {

struct LintOptions {
  // The session counts as over once the inspector has had no new line for this long, with no
  // message being checked and the configuration handshake answered or failed...
  std::chrono::milliseconds quiet{500};
  // ...or once this much time has passed after the last step (a check under way is still waited
  // for).
  std::chrono::milliseconds settleLimit{15000};
};

struct LintOutcome {
  bool ran = false;  // every step passed
  std::uint64_t findings = 0;
  // Why the session cannot count as checked (the phone never answered the handshake).
  std::optional<std::string> failure;
  // The exit status of --lint-only: 0 nothing found, 1 findings, 3 a step failed or the session
  // could not be checked.
  int exitStatus() const { return !ran || failure ? 3 : findings > 0 ? 1 : 0; }
};

// lintSession runs steps (none: the launch alone), waits until the traffic has settled, and
// writes each finding to out as one line,
//   line 12 (phone-to-watch reply) reply to "GetConfig": /EmployeeObj/IsClockedIn: ...
// then a summary to err. REQUIRES: the watch has launched; not on the watch's main thread.
LintOutcome lintSession(SimulatorControls& controls, const std::vector<ScenarioStep>& steps,
                        std::ostream& out, std::ostream& err, const LintOptions& options = {});

}  // namespace kestrava::sim
