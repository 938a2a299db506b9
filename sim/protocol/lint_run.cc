// Runs a session for the protocol check and reports the findings.
#include "sim/protocol/lint_run.h"

#include <fmt/format.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/protocol_names.h"
#include "sim/protocol/inspector.h"

namespace kestrava::sim {
namespace {

using Clock = std::chrono::steady_clock;

// settle waits until the inspector has been quiet for options.quiet with no message or reply
// being checked and the handshake no longer waiting; at most options.settleLimit, except that a
// check under way is always waited for (it ends, and until then its findings are unknown).
void settle(Inspector& inspector, const LintOptions& options) {
  const auto limit = Clock::now() + options.settleLimit;
  std::uint64_t seen = inspector.lastSeq();
  auto quietSince = Clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint64_t now = inspector.lastSeq();
    const bool checking = inspector.checking() > 0;
    if (now != seen || checking) {
      seen = now;
      quietSince = Clock::now();
    }
    if (checking) continue;
    const auto handshake = inspector.handshake();
    const bool waiting = handshake.asked && !handshake.answered && !handshake.failure;
    if (!waiting && Clock::now() - quietSince >= options.quiet) return;
    if (Clock::now() >= limit) return;
  }
}

// unfinished says why the session cannot count as checked, or nothing when it can: the phone must
// have answered the watch's configuration handshake.
std::optional<std::string> unfinished(const Inspector& inspector) {
  const auto handshake = inspector.handshake();
  if (!handshake.asked) return "the watch never asked the phone for its configuration";
  if (handshake.failure) {
    return fmt::format("the phone did not answer the watch's \"{}\" request: {}", names::kGetConfig,
                       *handshake.failure);
  }
  if (!handshake.answered) {
    return fmt::format("the phone did not answer the watch's \"{}\" request in time",
                       names::kGetConfig);
  }
  return std::nullopt;
}

}  // namespace

LintOutcome lintSession(SimulatorControls& controls, const std::vector<ScenarioStep>& steps,
                        std::ostream& out, std::ostream& err, const LintOptions& options) {
  LintOutcome outcome;
  // The scenario's own per-step lines are not the report; only its failure is.
  std::ostringstream stepLines;
  outcome.ran = runScenario(controls, steps, stepLines, err);
  settle(controls.inspector(), options);
  outcome.failure = unfinished(controls.inspector());

  const nlohmann::json found = controls.inspector().findingsJson();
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
    err << fmt::format(
        "kestrava-sim: the protocol check found {} finding{}{}\n", outcome.findings,
        outcome.findings == 1 ? "" : "s",
        shown < outcome.findings ? fmt::format(" (the latest {} listed)", shown) : "");
  }
  if (!outcome.ran) err << "kestrava-sim: the scenario failed, so the session is incomplete\n";
  if (outcome.failure) {
    err << "kestrava-sim: the session cannot be checked: " << *outcome.failure << "\n";
  }
  return outcome;
}

}  // namespace kestrava::sim
