// The chaos soak: a seeded run of random technician inputs and random phone behaviour through
// the watch host, its main loop and the socket phone link, checking after every step what must
// always hold.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "sim/chaos/counted_session.h"

namespace kestrava::sim {

struct ChaosOptions {
  std::uint64_t seed = 1;
  std::uint64_t steps = 10000;
  // Steps before the memory level is taken; 0 picks a tenth of the run (at least 500 steps, at
  // most half of the run).
  std::uint64_t warmUpSteps = 0;
  // How long the watch waits for a reply; the phone's "never answers" ends this way.
  std::chrono::milliseconds replyTimeout{100};
  // Bursts of phone messages. The watch handles a burst on its delivery thread while its main
  // thread still works through what the earlier messages queued, as on a real watch, so a run
  // with bursts may part from its replay after one; without them a replay is exact as long as
  // every answer comes within the reply time-out.
  bool bursts = true;
  // How long a step may take to settle, beyond the reply time-outs it waits for.
  std::chrono::milliseconds settleTimeout{20000};
  // How far the resident memory may end above its level after the warm-up.
  std::uint64_t memoryMarginKiB = 8 * 1024;
  // Check the memory level (sanitizer builds keep freed memory, so they skip it by default).
  bool checkMemory = true;
  // The phone's data set; empty for the demo data.
  std::string dataPath;
  // For tests of the soak itself: inject this fault into the first request sent at or after
  // step faultStep.
  CountedSession::Fault fault = CountedSession::Fault::kNone;
  std::uint64_t faultStep = 0;
  // Where each step is written as it is taken ("step 12: tap button Button1"); none when null.
  std::ostream* trace = nullptr;
};

// sanitizedBuild: this build runs under a sanitizer (slower, and it keeps freed memory).
bool sanitizedBuild();
// defaultChecksMemory: false in sanitizer builds.
inline bool defaultChecksMemory() {
  return !sanitizedBuild();
}

struct ChaosReport {
  bool passed = false;
  std::uint64_t stepsRun = 0;
  // What broke, at which step, and the steps just before it; empty when passed.
  std::string failure;
  std::uint64_t requestsSent = 0;
  std::uint64_t requestsCompleted = 0;
  std::uint64_t warmUpKiB = 0;  // resident memory after the warm-up
  std::uint64_t endKiB = 0;     // and at the end
  std::chrono::milliseconds duration{0};
};

// runChaos runs the soak in this process (it installs the process-wide main queue, phone session
// and extension for its time) and writes a summary, or on failure the seed, the step and what
// broke, to out. The same options replay the same run.
ChaosReport runChaos(const ChaosOptions& options, std::ostream& out);

}  // namespace kestrava::sim
