// kestrava-sim: the watch and its phone in a browser, or a scenario run without one.
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "sim/web/scenario.h"
#include "sim/web/sim_server.h"
#include "sim/web/simulator.h"

namespace {

using namespace kestrava::sim;

constexpr const char* kUsage = R"(Usage: kestrava-sim [options]

Starts the watch extension on the headless watch host with its phone, and serves a page that
shows the watch, the phone's operator panel and a live inspector.

  --port N          port to listen on (default 8080; 0 picks a free one)
  --host ADDR       address to listen on (default 127.0.0.1)
  --allow-remote    allow an address other than loopback (the API has no login)
  --phone SOCKET    use a running kestrava-phone on SOCKET instead of the phone in this process
  --data FILE       the phone's data set (default: the demo data)
  --script FILE     run the scenario FILE without a browser, printing a snapshot after each step;
                    the exit status is 0 when every step passed
  --record FILE     record the inputs and phone actions as a scenario into FILE
  --static DIR      the page's files (default: the source tree's sim/web/static)
  --quiet           do not copy the diagnostic log to standard error
  --help            show this text
)";

struct CommandLine {
  ServerOptions server;
  SimulatorOptions simulator;
  std::string scriptPath;
  bool help = false;
};

bool parse(int argc, char** argv, CommandLine& out, std::string& error) {
  out.server.staticDir = KESTRAVA_SIM_STATIC_DIR;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasValue = false;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    const auto next = [&](std::string& into) {
      if (hasValue) {
        into = value;
      } else if (i + 1 < args.size()) {
        into = args[++i];
      } else {
        error = arg + " needs a value";
        return false;
      }
      if (into.empty()) {
        error = arg + " needs a value";
        return false;
      }
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--allow-remote") {
      out.server.allowRemote = true;
    } else if (arg == "--quiet") {
      out.simulator.echoLog = false;
    } else if (arg == "--port") {
      std::string port;
      if (!next(port)) return false;
      int n = -1;
      const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
      if (ec != std::errc() || end != port.data() + port.size() || n < 0 || n > 65535) {
        error = "--port needs a number from 0 to 65535, not \"" + port + "\"";
        return false;
      }
      out.server.port = n;
    } else if (arg == "--host") {
      if (!next(out.server.host)) return false;
    } else if (arg == "--phone") {
      if (!next(out.simulator.phoneSocket)) return false;
    } else if (arg == "--data") {
      if (!next(out.simulator.dataPath)) return false;
    } else if (arg == "--script") {
      if (!next(out.scriptPath)) return false;
    } else if (arg == "--record") {
      if (!next(out.simulator.recordPath)) return false;
    } else if (arg == "--static") {
      if (!next(out.server.staticDir)) return false;
    } else {
      error = "unknown option \"" + arg + "\"";
      return false;
    }
  }
  return true;
}

std::string pageAddress(const std::string& host, int port) {
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return "http://" + shown + ":" + std::to_string(port) + "/";
}

// StopSignals waits on a thread of its own for SIGINT or SIGTERM (blocked in every other thread)
// and then runs onStop once.
class StopSignals {
 public:
  static void blockInThisAndLaterThreads() {
    sigset_t set = signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
  }

  explicit StopSignals(std::function<void()> onStop)
      : thread_([this, onStop = std::move(onStop)] {
          const sigset_t set = signals();
          const timespec tick{0, 200'000'000};
          while (!done_) {
            if (sigtimedwait(&set, nullptr, &tick) > 0) {
              onStop();
              return;
            }
          }
        }) {}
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

  std::atomic<bool> done_{false};
  std::thread thread_;
};

int runScript(Simulator& simulator, const std::vector<ScenarioStep>& steps) {
  std::atomic<bool> passed{false};
  std::thread runner([&] {
    std::string error;
    if (!simulator.waitUntilLaunched(std::chrono::seconds(30), &error)) {
      std::cerr << "kestrava-sim: " << error << "\n";
    } else {
      passed = runScenario(simulator, steps, std::cout, std::cerr);
    }
    simulator.requestShutDown();
  });
  StopSignals stop([&] { simulator.requestShutDown(); });
  simulator.runLoopHere();
  runner.join();
  std::cerr << (passed ? "kestrava-sim: scenario passed\n" : "kestrava-sim: scenario failed\n");
  return passed ? 0 : 1;
}

int serve(Simulator& simulator, const ServerOptions& options) {
  SimulatorServer server(simulator, options);
  if (const std::string error = server.start(); !error.empty()) {
    std::cerr << "kestrava-sim: " << error << "\n";
    simulator.requestShutDown();
    simulator.runLoopHere();
    return 1;
  }
  std::cout << "Kestrava Watch simulator: open " << pageAddress(options.host, server.port())
            << "  (Ctrl-C stops)" << std::endl;
  StopSignals stop([&] {
    server.stop();
    simulator.requestShutDown();
  });
  simulator.runLoopHere();
  server.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine options;
  std::string error;
  if (!parse(argc, argv, options, error)) {
    std::cerr << "kestrava-sim: " << error << "\n\n" << kUsage;
    return 2;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  std::vector<ScenarioStep> steps;
  if (!options.scriptPath.empty()) {
    auto loaded = loadScenario(options.scriptPath);
    if (!loaded.ok()) {
      std::cerr << "kestrava-sim: refusing the scenario: " << loaded.error << "\n";
      return 2;
    }
    steps = std::move(*loaded.value);
  }

  StopSignals::blockInThisAndLaterThreads();
  auto simulator = Simulator::create(options.simulator, error);
  if (!simulator) {
    std::cerr << "kestrava-sim: " << error << "\n";
    return 1;
  }
  const int status =
      options.scriptPath.empty() ? serve(*simulator, options.server) : runScript(*simulator, steps);
  if (simulator->recorder()) {
    std::cerr << "kestrava-sim: recorded the session to " << simulator->recorder()->path() << "\n";
  }
  return status;
}
