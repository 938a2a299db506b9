// The modes of kestrava-sim: serve, script, lint-only, chaos, and the protocol's schema and
// reference.
#include "sim/sim_modes.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/chaos/chaos_run.h"
#include "sim/http/sim_server.h"
#include "sim/protocol/lint_run.h"
#include "sim/protocol/protocol_reference.h"
#include "sim/protocol/protocol_schema.h"
#include "sim/scenario/scenario.h"
#include "sim/simulator/simulator.h"
#include "sim/stop_signals.h"

namespace kestrava::sim {

namespace {

std::string pageAddress(const std::string& host, int port) {
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "http://" + shown + ":" + std::to_string(port) + "/";
}

// runHeadless runs work on a thread of its own once the watch has launched, with the main loop
// on this thread, and returns work's exit status (failed when the watch did not launch).
int runHeadless(Simulator& simulator, int failed, std::ostream& err,
                const std::function<int()>& work) {
  // Starts as the failed status, so a launch that fails or times out leaves it in place without a
  // further assignment.
  std::atomic<int> status{failed};
  std::thread runner([&] {
    if (const Status launched = simulator.waitUntilLaunched(std::chrono::seconds(30));
        !launched.ok()) {
      err << "kestrava-sim: " << launched.message() << "\n";
    } else {
      status = work();
    }
    // Asked for on both paths: the loop on the calling thread runs until a shut-down task quits
    // it, so without this the join below would not be reached.
    simulator.requestShutDown();
  });
  StopSignals stop([&] { simulator.requestShutDown(); });
  simulator.runLoopHere();
  // A signal can end the loop while work is still running. The join waits for it, because the
  // runner uses this function's locals by reference and status is final only after it.
  runner.join();
  return status;
}

int runScript(Simulator& simulator, const std::vector<ScenarioStep>& steps, std::ostream& out,
              std::ostream& err) {
  return runHeadless(simulator, 1, err, [&] {
    const bool passed = runScenario(simulator, steps, out, err);
    err << (passed ? "kestrava-sim: scenario passed\n" : "kestrava-sim: scenario failed\n");
    return passed ? 0 : 1;
  });
}

// A watch that does not launch exits with 3, which keeps it apart from the 1 that means findings.
// With no --script, steps is empty and the launch alone is checked.
int runLint(Simulator& simulator, const std::vector<ScenarioStep>& steps, std::ostream& out,
            std::ostream& err) {
  return runHeadless(simulator, 3, err,
                     [&] { return lintSession(simulator, steps, out, err).exitStatus(); });
}

int serve(Simulator& simulator, const ServerOptions& options, std::ostream& out,
          std::ostream& err) {
  SimulatorServer server(simulator, options);
  if (const Status started = server.start(); !started.ok()) {
    err << "kestrava-sim: " << started.message() << "\n";
    // The launch task was posted when the simulator was created, so the loop still has to run
    // here: it takes the launch, then the tear-down, and the screens end on the main thread.
    simulator.requestShutDown();
    simulator.runLoopHere();
    return 1;
  }
  // The port comes from the server, not the options, because --port 0 lets the system pick one.
  // The flush shows the address at once even when the output is a pipe.
  out << "Kestrava Watch simulator: open " << pageAddress(options.host, server.port())
      << "  (Ctrl-C stops)" << std::endl;
  StopSignals stop([&] {
    server.stop();
    simulator.requestShutDown();
  });
  simulator.runLoopHere();
  // Covers a loop that ended without a signal. After a signal the handler has already called stop,
  // so stop must accept a second call.
  server.stop();
  return 0;
}

int runChaosMode(const SimCommandLine& options, std::ostream& out, std::ostream& err) {
  ChaosOptions chaos;
  chaos.seed = *options.chaosSeed;
  chaos.steps = options.chaosSteps;
  chaos.dataPath = options.simulator.dataPath;
  chaos.checkMemory = defaultChecksMemory();
  if (options.chaosTrace) chaos.trace = &out;
  // Writing to a connection whose other end has closed then fails with an error instead of ending
  // the process.
  signal(SIGPIPE, SIG_IGN);
  return runChaos(chaos, err).passed ? 0 : 1;
}

}  // namespace

int runSimulatorMode(const SimCommandLine& options, std::ostream& out, std::ostream& err) {
  if (options.protocolSchema) {
    out << protocolSchema().dump(2) << "\n";
    return out ? 0 : 1;
  }
  if (options.protocolDoc) {
    out << protocolReference(protocolSchema()) << "\n";
    return out ? 0 : 1;
  }
  // Tests whether a seed was given, not its value, so --chaos 0 is a run too. It returns before
  // the scenario, recording and signal set-up below.
  if (options.chaosSeed) return runChaosMode(options, out, err);

  std::vector<ScenarioStep> steps;
  if (!options.scriptPath.empty()) {
    auto loaded = loadScenario(options.scriptPath);
    if (!loaded.ok()) {
      err << "kestrava-sim: refusing the scenario: " << loaded.message() << "\n";
      return 2;
    }
    steps = std::move(loaded).value();
  }
  if (!options.simulator.recordPath.empty()) {
    // Checked before anything starts, so an unwritable path exits with 2 like other refused
    // arguments; the same check inside create would end in 1.
    if (const Status writable = ScenarioRecorder::checkWritable(options.simulator.recordPath);
        !writable.ok()) {
      err << "kestrava-sim: " << writable.message() << "\n";
      return 2;
    }
  }

  // New threads inherit the signal mask, so this has to come before create, which may start
  // threads.
  StopSignals::blockInThisAndLaterThreads();
  auto created = Simulator::create(options.simulator);
  if (!created.ok()) {
    err << "kestrava-sim: " << created.message() << "\n";
    return 1;
  }
  Simulator& simulator = *created.value();
  // Lint is tested first because it may be combined with --script; the other order would play the
  // scenario without reporting findings.
  int status = options.lintOnly             ? runLint(simulator, steps, out, err)
               : options.scriptPath.empty() ? serve(simulator, options.server, out, err)
                                            : runScript(simulator, steps, out, err);
  // The tear-down finishes the recorder before it quits the loop, so by now the outcome of the
  // write can be asked for.
  if (const auto& recorder = simulator.recorder()) {
    if (recorder->written()) {
      err << "kestrava-sim: recorded the session to " << recorder->path() << "\n";
    } else {
      err << "kestrava-sim: the session was not recorded: " << recorder->path()
          << " could not be written (see the log)\n";
      // A lost recording turns success into 1 but does not hide an earlier failure, such as lint's
      // 3.
      if (status == 0) status = 1;
    }
  }
  return status;
}

}  // namespace kestrava::sim
