// Runs a session for the protocol check and reports the findings.
#include "sim/web/lint_run.h"

#include <fmt/format.h>

#include <ostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "sim/web/inspector.h"

namespace kestrava::sim {
namespace {

using Clock = std::chrono::steady_clock;

// settle waits until the inspector has been quiet for options.quiet, at most options.settleLimit.
void settle(Inspector& inspector, const LintOptions& options) {
  // The limit bounds the wait when messages keep coming, since each one restarts the quiet period.
  const auto limit = Clock::now() + options.settleLimit;
  std::uint64_t seen = inspector.lastSeq();
  auto quietSince = Clock::now();
  while (Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint64_t now = inspector.lastSeq();
    if (now != seen) {
      // Quiet counts from the poll that saw the change. With a quiet time of 100 ms and a change
      // seen at 40 ms, the wait ends at the first poll at or after 140 ms.
      seen = now;
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince >= options.quiet) {
      return;
    }
  }
}

}  // namespace

LintOutcome lintSession(SimulatorControls& controls, const std::vector<ScenarioStep>& steps,
                        std::ostream& out, std::ostream& err, const LintOptions& options) {
  LintOutcome outcome;
  // The scenario's own per-step lines are not the report; only its failure is.
  std::ostringstream stepLines;
  outcome.ran = runScenario(controls, steps, stepLines, err);
  // Runs after a failed scenario too, so late messages still reach the findings and what was
  // gathered is reported.
  settle(controls.inspector(), options);

  const nlohmann::json found = controls.inspector().findingsJson();
  // The count can exceed the length of the list, so the outcome takes the count and not the number
  // of lines printed.
  outcome.findings = found.value("count", std::uint64_t{0});
  for (const auto& f : found["findings"]) {
    out << fmt::format("line {} ({} {}) {}: {}: {}\n", f.value("seq", 0), f.value("direction", ""),
                       f.value("type", ""), f.value("message", ""),
                       f.value("path", "").empty() ? "/" : f.value("path", ""),
                       f.value("text", ""));
  }
  const std::size_t shown = found["findings"].size();
  if (outcome.findings == 0) {
    err << "kestrava-sim: the protocol check found nothing\n";
  } else {
    // With a count of 250 and 200 entries listed, this ends in "found 250 findings (the latest 200
    // listed)"; when the two agree, the bracket is left out.
    err << fmt::format(
        "kestrava-sim: the protocol check found {} finding{}{}\n", outcome.findings,
        outcome.findings == 1 ? "" : "s",
        shown < outcome.findings ? fmt::format(" (the latest {} listed)", shown) : "");
  }
  if (!outcome.ran) err << "kestrava-sim: the scenario failed, so the session is incomplete\n";
  return outcome;
}

}  // namespace kestrava::sim
