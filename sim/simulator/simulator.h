// Simulator: the watch extension launched on the headless watch host with the real main-thread
// loop, its phone (the stand-in in this process, or kestrava-phone over the phone link), the
// inspector, and the controls the HTTP API and scenarios drive, from threads other than the main
// loop's. What runs on the main loop is SimulatedWatch's; this is its threaded shell.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/compat/std_compat.h"
#include "core/http/http_client.h"
#include "core/mutex.h"
#include "core/phone_session/phone_session.h"
#include "core/status.h"
#include "core/thread_annotations.h"
#include "core/watch_environment.h"
#include "platform/main_loop/main_loop.h"
#include "platform/watch_host/watch_start.h"
#include "sim/protocol/inspector.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/sim_controls.h"
#include "sim/simulator/simulated_watch.h"
#include "sim/simulator/withdrawable_handoff.h"
#include "sim/stand_ins/geocoder_stand_in.h"
#include "sim/stand_ins/phone_stand_in.h"

namespace kestrava::sim {

struct SimulatorOptions {
  // The phone: empty for the stand-in in this process; otherwise the socket of a running
  // kestrava-phone.
  std::string phoneSocket;
  // A phone session made by the caller, used instead of one the simulator makes (phoneSocket
  // then only names the phone in the status); the phone is the caller's too.
  std::shared_ptr<PhoneSession> session;
  // The stand-in's data set; empty for the demo data.
  std::string dataPath;
  // The geocoding service's base address (up to "maps/api/"); empty for the loopback stand-in
  // answering from the data set's worksites.
  std::string geocoderAddress;
  // Where to record the session as a scenario; empty for no recording.
  std::string recordPath;
  std::filesystem::path layoutPath = defaultInterfaceLayoutPath();
  // How long a command waits for the watch's main loop to take it.
  std::chrono::milliseconds commandTimeout{5000};
  // How long shutting down waits for the main loop to take the tear-down before withdrawing it.
  std::chrono::milliseconds shutDownTimeout{30'000};
  // Log lines also go to standard error.
  bool echoLog = true;
};

// One simulator per process: it installs the process-wide main queue, default phone session, log
// sink and extension delegate, and gives them back when it ends.
//
//   auto sim = Simulator::create(options);
//   if (!sim.ok()) return fail(sim.status());
//   sim.value()->startLoopThread();          // or runLoopHere() on the process's main thread
//   sim->input(TapButton{"Menubutton"});
//   sim->shutDown();
class Simulator final : public SimulatorControls {
 public:
  // create sets up the phone and queues the watch's launch on the main loop, which runs once
  // runLoopHere or startLoopThread is called. A failure when the data set, the layout or the
  // phone link cannot be used.
  static Result<std::unique_ptr<Simulator>> create(SimulatorOptions options);
  ~Simulator() override;

  // runLoopHere runs the main loop on the calling thread until shutDown; startLoopThread runs
  // it on a thread of its own.
  void runLoopHere();
  void startLoopThread();
  // requestShutDown queues the end on the main loop (recording finished, screens ended) and
  // returns at once; runLoopHere then returns. Safe from any thread, signal threads included.
  void requestShutDown() EXCLUDES(mu_);
  // shutDown ends the simulator and waits for the main loop to finish. Not on the main loop.
  void shutDown();

  // waitUntilLaunched waits up to timeout for the launch: success when the watch runs, else why
  // it does not (yet).
  Status waitUntilLaunched(std::chrono::milliseconds timeout) EXCLUDES(mu_);

  // checkWatch takes a turn of the main loop (so that what was queued before it has run) and
  // checks the watch host's navigation state there: done with {"sequence": N} of the latest
  // published snapshot, or refused saying what is wrong.
  CommandOutcome checkWatch();

  // SimulatorControls.
  CommandOutcome input(const WatchInput& input) override;
  CommandOutcome phoneAction(const PhoneAction& action) override;
  nlohmann::json snapshotJson() const override EXCLUDES(mu_);
  std::optional<nlohmann::json> waitForSnapshot(
      const std::function<bool(const nlohmann::json&)>& test, std::chrono::milliseconds timeout,
      std::uint64_t since, compat::stop_token stop) override EXCLUDES(mu_);
  std::uint64_t addSnapshotObserver(std::function<void(const std::string&)> observer) override;
  void removeSnapshotObserver(std::uint64_t id) override;
  nlohmann::json phoneJson() const override;
  Inspector& inspector() override { return *inspector_; }
  CommandOutcome startRecording() override;
  CommandOutcome stopRecording() override;
  nlohmann::json recordingJson() const override;
  std::optional<RecordedSession> recordedSession() const override;
  nlohmann::json geocoderJson() const override;

  // The stand-in, when the phone runs in this process (tests); null otherwise.
  PhoneStandIn* standIn() const { return watch_->standIn(); }
  const std::shared_ptr<ScenarioRecorder>& recorder() const { return watch_->recorder(); }
  // The geocoding stand-in, when the watch uses it; null otherwise.
  GeocoderStandIn* geocoder() const { return geocoder_.get(); }

  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

 private:
  struct Private {};

 public:
  Simulator(Private, SimulatorOptions options);

 private:
  Status setUp();
  // setUpGeocoding makes the watch's HTTP client and gives the geocoding address it is to use.
  Result<std::string> setUpGeocoding();
  void launch() EXCLUDES(mu_);
  CommandOutcome onMain(const std::string& what, std::function<CommandOutcome()> work);

  SimulatorOptions options_;  // its session moves to the watch at set-up
  const std::shared_ptr<Inspector> inspector_;
  // The log sink, installed first so that the set-up's own lines reach the inspector, and given
  // back last.
  std::optional<WatchEnvironment> logEnvironment_;
  // The main queue, default session, geocoding address and HTTP client, installed once all are
  // made.
  std::optional<WatchEnvironment> watchEnvironment_;
  std::shared_ptr<MainLoop> loop_;
  // What runs on the main loop: the watch, its phone, its snapshots and recordings.
  std::unique_ptr<SimulatedWatch> watch_;
  std::unique_ptr<GeocoderStandIn> geocoder_;
  std::shared_ptr<HttpClient> httpClient_;

  mutable Mutex mu_;
  CondVar changed_;
  // published_ counts the snapshots published, so that a wait cannot miss one between a look
  // and its sleep.
  std::uint64_t published_ GUARDED_BY(mu_) = 0;
  bool launched_ GUARDED_BY(mu_) = false;
  Status launchError_ GUARDED_BY(mu_);
  bool shutDownRequested_ GUARDED_BY(mu_) = false;
  // The tear-down task's hand-off with the destructor, shared so that a withdrawn task never
  // touches this simulator.
  const std::shared_ptr<WithdrawableHandoff<>> tearDown_ =
      std::make_shared<WithdrawableHandoff<>>();
  std::atomic<bool> loopStarted_{false};
};

}  // namespace kestrava::sim
