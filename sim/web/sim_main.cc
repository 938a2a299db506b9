// kestrava-sim: the watch and its phone in a browser, or a scenario run without one.
#include <malloc.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "sim/web/chaos_run.h"
#include "sim/web/lint_run.h"
#include "sim/web/scenario.h"
#include "sim/web/sim_options.h"
#include "sim/web/sim_server.h"
#include "sim/web/simulator.h"

namespace {

using namespace kestrava::sim;
using kestrava::Status;

std::string pageAddress(const std::string& host, int port) {
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "http://" + shown + ":" + std::to_string(port) + "/";
}

// StopSignals waits on a thread of its own for SIGINT or SIGTERM (blocked in every other thread)
// and then runs onStop once.
class StopSignals {
 public:
  // A new thread inherits the signal mask of the one that starts it, so main calls this before
  // Simulator::create and before any StopSignals. A thread started earlier would leave SIGINT
  // unblocked, and the signal could end the process there instead of waiting for sigtimedwait.
  static void blockInThisAndLaterThreads() {
    sigset_t set = signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a connection or pipe whose reader has gone then fails with an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
  }

  explicit StopSignals(std::function<void()> onStop)
      : thread_([this, onStop = std::move(onStop)] {
          const sigset_t set = signals();
          // The wait gives up every 200 ms so that done_ is looked at again; this bounds how long
          // the destructor waits when no signal comes.
          const timespec tick{0, 200'000'000};
          while (!done_) {
            // A positive result is the number of the signal taken. A timeout or an interruption
            // gives -1 and goes round again.
            if (sigtimedwait(&set, nullptr, &tick) > 0) {
              onStop();
              return;
            }
          }
        }) {}
  // The join also waits for an onStop that is still running, so what onStop captured by reference
  // has to outlive this object.
  ~StopSignals() {
    done_ = true;
    thread_.join();
  }

 private:
  static sigset_t signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
  }

  // Declared before thread_, because members are initialised in this order and the new thread
  // reads done_ at once.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// runHeadless runs work on a thread of its own once the watch has launched, with the main loop
// on this thread, and returns work's exit status (failed when the watch did not launch).
int runHeadless(Simulator& simulator, int failed, const std::function<int()>& work) {
  // Holds the failure status until work returns, so a launch that does not succeed within 30
  // seconds needs no assignment: 1 from runScript, 3 from runLint.
  std::atomic<int> status{failed};
  std::thread runner([&] {
    if (const Status launched = simulator.waitUntilLaunched(std::chrono::seconds(30));
        !launched.ok()) {
      std::cerr << "kestrava-sim: " << launched.message() << "\n";
    } else {
      status = work();
    }
    // Reached after a failed launch as well as after work, since the calling thread is in
    // runLoopHere until shutdown is requested.
    simulator.requestShutDown();
  });
  // A signal only asks the simulator to shut down; it does not interrupt work, which the join
  // below still waits for.
  StopSignals stop([&] { simulator.requestShutDown(); });
  simulator.runLoopHere();
  // Joined before status is read and before the locals that runner captured by reference go out of
  // scope.
  runner.join();
  return status;
}

// Exits with 0 when every step passed and 1 otherwise. The verdict goes to standard error, which
// leaves standard output to what runScenario writes there.
int runScript(Simulator& simulator, const std::vector<ScenarioStep>& steps) {
  return runHeadless(simulator, 1, [&] {
    const bool passed = runScenario(simulator, steps, std::cout, std::cerr);
    std::cerr << (passed ? "kestrava-sim: scenario passed\n" : "kestrava-sim: scenario failed\n");
    return passed ? 0 : 1;
  });
}

// Status 3 stands for a watch that did not launch; otherwise the status is the one lintSession's
// result gives.
int runLint(Simulator& simulator, const std::vector<ScenarioStep>& steps) {
  return runHeadless(simulator, 3, [&] {
    return lintSession(simulator, steps, std::cout, std::cerr).exitStatus();
  });
}

int serve(Simulator& simulator, const ServerOptions& options) {
  SimulatorServer server(simulator, options);
  if (const Status started = server.start(); !started.ok()) {
    std::cerr << "kestrava-sim: " << started.message() << "\n";
    // The simulator already exists when the server fails to start, so it is still taken through
    // its shutdown: the request comes first, then the loop runs here to act on it.
    simulator.requestShutDown();
    simulator.runLoopHere();
    return 1;
  }
  // The port is asked of the server after its start, not taken from the options. std::endl
  // flushes, so a program reading this through a pipe sees the address while the simulator runs.
  std::cout << "Kestrava Watch simulator: open " << pageAddress(options.host, server.port())
            << "  (Ctrl-C stops)" << std::endl;
  // Declared after server, so it is destroyed first and its thread has ended before the server it
  // refers to goes away.
  StopSignals stop([&] {
    server.stop();
    simulator.requestShutDown();
  });
  simulator.runLoopHere();
  // After a signal this is the second stop, and after a loop that ended for another reason it is
  // the first, so SimulatorServer::stop has to bear being called twice.
  server.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Each thread that allocates would otherwise get a malloc arena of its own, each holding on to
  // its own peak; the few busy threads here share two.
  mallopt(M_ARENA_MAX, 2);
  auto parsed = parseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::cerr << "kestrava-sim: " << parsed.message() << "\n\n" << simUsage();
    return 2;
  }
  SimCommandLine& options = parsed.value();
  if (options.help) {
    std::cout << simUsage();
    return 0;
  }
  // A chaos run returns from here, before the script, recording and signal set-up below, so it
  // ignores SIGPIPE for itself and leaves SIGINT and SIGTERM as they were.
  if (options.chaosSeed) {
    ChaosOptions chaos;
    chaos.seed = *options.chaosSeed;
    chaos.steps = options.chaosSteps;
    chaos.dataPath = options.simulator.dataPath;
    chaos.checkMemory = defaultChecksMemory();
    if (options.chaosTrace) chaos.trace = &std::cout;
    signal(SIGPIPE, SIG_IGN);
    return runChaos(chaos, std::cerr).passed ? 0 : 1;
  }
  std::vector<ScenarioStep> steps;
  if (!options.scriptPath.empty()) {
    auto loaded = loadScenario(options.scriptPath);
    if (!loaded.ok()) {
      std::cerr << "kestrava-sim: refusing the scenario: " << loaded.message() << "\n";
      return 2;
    }
    steps = std::move(loaded).value();
  }

  if (!options.simulator.recordPath.empty()) {
    // Checked before the simulator is created, so that an unusable path is reported with status 2
    // at once and not after a whole session.
    if (const Status writable = ScenarioRecorder::checkWritable(options.simulator.recordPath);
        !writable.ok()) {
      std::cerr << "kestrava-sim: " << writable.message() << "\n";
      return 2;
    }
  }

  StopSignals::blockInThisAndLaterThreads();
  auto created = Simulator::create(options.simulator);
  if (!created.ok()) {
    std::cerr << "kestrava-sim: " << created.message() << "\n";
    return 1;
  }
  Simulator& simulator = *created.value();
  // lintOnly is tested first, so a script given with it is linted and not run as a scenario;
  // without a script the lint gets no steps.
  int status = options.lintOnly             ? runLint(simulator, steps)
               : options.scriptPath.empty() ? serve(simulator, options.server)
                                            : runScript(simulator, steps);
  if (const auto& recorder = simulator.recorder()) {
    if (recorder->written()) {
      std::cerr << "kestrava-sim: recorded the session to " << recorder->path() << "\n";
    } else {
      std::cerr << "kestrava-sim: the session was not recorded: " << recorder->path()
                << " could not be written (see the log)\n";
      // Only a success is turned into 1; a failing status such as lint's 3 is kept.
      if (status == 0) status = 1;
    }
  }
  return status;
}
