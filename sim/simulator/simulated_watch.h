// SimulatedWatch: the simulator's work on the watch's main thread, shared by the threaded
// simulator and the page's: the launch on the watch host, inputs and phone actions, pushes, the
// published snapshots, the recordings and the inspector's wiring.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/mutex.h"
#include "core/observer_list.h"
#include "core/phone_session/phone_session.h"
#include "core/status.h"
#include "core/thread_annotations.h"
#include "platform/watch_host/watch_start.h"
#include "sim/protocol/inspector.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/sim_controls.h"
#include "sim/stand_ins/phone_stand_in.h"

namespace kestrava::sim {

// Its main-thread calls (launch, tearDown, apply*, the recording's start and stop, check) are
// made by its owner on the main thread; the readers (snapshotJson, findSnapshot, phoneJson,
// recordingJson, recordedSession) and the observers' list are safe from any thread.
//
//   SimulatedWatch watch({.inspector = inspector, .session = session, .standIn = std::move(s)});
//   watch.launch(layoutPath);                          // main thread
//   WatchSnapshot after;
//   CommandOutcome done = watch.applyInput(GoBack{}, after);
class SimulatedWatch {
 public:
  struct Parts {
    std::shared_ptr<Inspector> inspector;
    // The phone session the watch talks through; wrapped here in the inspecting session.
    std::shared_ptr<PhoneSession> session;
    // The phone stand-in on the other end of session, when it runs in this process.
    std::unique_ptr<PhoneStandIn> standIn;
    // What names the phone when it runs as a separate process (its socket), for messages.
    std::string phoneName;
    // A recording of the whole session (--record); may be null.
    std::shared_ptr<ScenarioRecorder> recorder;
  };

  explicit SimulatedWatch(Parts parts);
  // REQUIRES: tearDown has run (on the main thread).
  ~SimulatedWatch();
  SimulatedWatch(const SimulatedWatch&) = delete;
  SimulatedWatch& operator=(const SimulatedWatch&) = delete;

  // session is the inspecting session, to install as the default phone session.
  const std::shared_ptr<InspectingSession>& session() const { return session_; }
  Inspector& inspector() const { return *inspector_; }
  PhoneStandIn* standIn() const { return standIn_.get(); }
  const std::shared_ptr<ScenarioRecorder>& recorder() const { return recorder_; }
  // runId names this run: made at start, carried by every snapshot it gives ("run").
  const std::string& runId() const { return runId_; }
  // documentOf is snapshot in the JSON of docs/snapshot.md, with this run's id; any thread.
  nlohmann::json documentOf(const WatchSnapshot& snapshot) const;

  // ---- Main thread ----

  // launch starts the extension on the watch host and publishes its first snapshot: success
  // when the watch runs, else why not.
  Status launch(const std::filesystem::path& layoutPath);
  // tearDown finishes the recording and ends the screens; later commands are unavailable.
  void tearDown();
  // Each fills after with the watch once the command is carried out.
  CommandOutcome applyInput(const WatchInput& input, WatchSnapshot& after);
  CommandOutcome applyPhoneAction(const PhoneAction& action, WatchSnapshot& after);
  // The page's recording (SimulatorControls' forms, carried out here).
  CommandOutcome startRecording();
  CommandOutcome stopRecording();
  // check checks the host's navigation state: done with {"sequence": N} of the latest snapshot.
  CommandOutcome check();

  // ---- Any thread ----

  nlohmann::json snapshotJson() const EXCLUDES(mu_);
  // findSnapshot looks, without waiting, at the snapshots published after the one numbered
  // checked and then at the latest, for one that satisfies test; checked moves on to the newest
  // looked at, so a later look goes on from there.
  std::optional<nlohmann::json> findSnapshot(const std::function<bool(const nlohmann::json&)>& test,
                                             std::uint64_t& checked) const EXCLUDES(mu_);
  // Observers hear each snapshot as compact text, on the main thread, in order.
  std::uint64_t addSnapshotObserver(std::function<void(const std::string&)> observer);
  void removeSnapshotObserver(std::uint64_t id);
  nlohmann::json phoneJson() const;
  nlohmann::json recordingJson() const EXCLUDES(pageRecordingMu_);
  std::optional<RecordedSession> recordedSession() const EXCLUDES(pageRecordingMu_);

 private:
  void inspectLinkConditions();
  void publish(const WatchSnapshot& snapshot) EXCLUDES(mu_);
  void deliverPush(const PhonePush& push, const PlistDictionaryPtr& payload);
  bool running() const { return watch_.host && !stopped_; }
  // recording is true while a recording runs: only then is the watch before a command kept.
  bool recording() const EXCLUDES(pageRecordingMu_);
  void record(const nlohmann::json& before, const std::variant<WatchInput, PhoneAction>& command)
      EXCLUDES(pageRecordingMu_);
  // endPageRecording ends the page's recording, if one runs, with why it ended (nothing when
  // asked to), and gives its step count.
  std::optional<std::size_t> endPageRecording(std::optional<std::string> why);

  const std::shared_ptr<Inspector> inspector_;
  std::shared_ptr<PhoneSession> innerSession_;
  std::shared_ptr<InspectingSession> session_;
  std::unique_ptr<PhoneStandIn> standIn_;
  const std::string phoneName_;
  const std::shared_ptr<ScenarioRecorder> recorder_;
  const std::string runId_;

  // Main thread only.
  RunningWatch watch_;
  std::uint64_t hostObserver_ = 0;
  bool stopped_ = false;
  // The page's recording: set and read on the main thread, so that it starts and stops between
  // commands; pageRecordingMu_ guards it for the status readers.
  mutable Mutex pageRecordingMu_;
  std::shared_ptr<ScenarioRecorder> pageRecorder_ GUARDED_BY(pageRecordingMu_);
  std::string pageRecordingName_ GUARDED_BY(pageRecordingMu_);
  std::optional<RecordedSession> lastPageRecording_ GUARDED_BY(pageRecordingMu_);
  std::optional<std::string> pageRecordingStopped_ GUARDED_BY(pageRecordingMu_);
  std::size_t lastPageRecordingSteps_ GUARDED_BY(pageRecordingMu_) = 0;

  mutable Mutex mu_;
  nlohmann::json latest_ GUARDED_BY(mu_);  // the latest snapshot as JSON
  // The latest snapshots as compact text, oldest first, within a count and a byte budget: what
  // waits look back over.
  struct KeptSnapshot {
    std::uint64_t sequence = 0;
    std::string text;
  };
  std::deque<KeptSnapshot> recent_ GUARDED_BY(mu_);
  std::size_t recentBytes_ GUARDED_BY(mu_) = 0;
  ObserverList<const std::string&> observers_;
};

}  // namespace kestrava::sim
