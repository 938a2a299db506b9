// SimulatorControls: what the HTTP API and the scenario runner drive: the watch's inputs, the
// phone operator's actions, the snapshots and the inspector.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/compat/std_compat.h"
#include "core/status.h"
#include "sim/scenario/sim_commands.h"

namespace kestrava::sim {

class Inspector;

// CommandOutcome says how a command went, in HTTP terms: done (200), refused (409: well formed
// but not possible now, such as a tap on a hidden button, or a push for an unknown segment),
// unavailable (503: the watch's main loop did not take the command in time, or the phone is not
// in this process). A command done carries the watch right after it (null when there is none to
// give); any other carries the failed Status that says why.
class CommandOutcome {
 public:
  enum class Kind { kDone, kRefused, kUnavailable };

  static CommandOutcome done(nlohmann::json snapshot) {
    return CommandOutcome(Kind::kDone, Status::success(), std::move(snapshot));
  }
  static CommandOutcome refused(std::string why) {
    return CommandOutcome(Kind::kRefused, Status::error(std::move(why)), nullptr);
  }
  static CommandOutcome unavailable(std::string why) {
    return CommandOutcome(Kind::kUnavailable, Status::error(std::move(why)), nullptr);
  }

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ == Kind::kDone; }
  const Status& status() const { return status_; }
  const std::string& message() const { return status_.message(); }
  const nlohmann::json& snapshot() const { return snapshot_; }
  int httpStatus() const {
    return kind_ == Kind::kDone ? 200 : kind_ == Kind::kRefused ? 409 : 503;
  }

 private:
  CommandOutcome(Kind kind, Status status, nlohmann::json snapshot)
      : kind_(kind), status_(std::move(status)), snapshot_(std::move(snapshot)) {}

  Kind kind_;
  Status status_;
  nlohmann::json snapshot_;
};

// A recording the page made: the scenario file's text and the name to download it under.
struct RecordedSession {
  std::string fileName;  // kestrava-session-<UTC time it started>.json
  std::string text;
};

// Every call is safe from any thread but the watch's main thread (commands and waits are carried
// out there and waited for).
class SimulatorControls {
 public:
  virtual ~SimulatorControls() = default;

  virtual CommandOutcome input(const WatchInput& input) = 0;
  virtual CommandOutcome phoneAction(const PhoneAction& action) = 0;

  // snapshotJson is the latest snapshot in the JSON of docs/snapshot.md (null before start-up).
  virtual nlohmann::json snapshotJson() const = 0;
  // waitForSnapshot waits until a snapshot satisfies test and returns it, or returns empty after
  // timeout or at once when a stop is asked for through stop. The latest snapshot counts, and so
  // does any recent one published after the one numbered since: a screen that was shown only
  // briefly is not missed.
  virtual std::optional<nlohmann::json> waitForSnapshot(
      const std::function<bool(const nlohmann::json&)>& test, std::chrono::milliseconds timeout,
      std::uint64_t since, compat::stop_token stop) = 0;

  // Snapshot observers hear each new snapshot as compact JSON text, on the watch's main thread, in
  // order. REQUIRES: an observer does not block and does not call back into the controls.
  virtual std::uint64_t addSnapshotObserver(
      std::function<void(const std::string& snapshotText)> observer) = 0;
  virtual void removeSnapshotObserver(std::uint64_t id) = 0;

  // phoneJson describes the phone for the operator's panel: {"inProcess": true, "status": {...},
  // "conditions": {...}, "segments": [...]} (the link's conditions as toJson writes them, with
  // "text" saying them in words), or {"inProcess": false, "socket": "..."} when it runs
  // separately.
  virtual nlohmann::json phoneJson() const = 0;

  virtual Inspector& inspector() = 0;

  // The page's recording: the session recorded into memory as a scenario, in the format --record
  // writes, beside (and apart from) any --record file. startRecording is refused while one runs;
  // stopRecording, refused while none does, adds the wait for the final screens and keeps the
  // recording as the one to download.
  virtual CommandOutcome startRecording() = 0;
  virtual CommandOutcome stopRecording() = 0;
  // recordingJson: {"recording": bool, "steps": N (so far, or of the last recording),
  // "available": bool (a stopped recording can be downloaded), "fileName": "..." or null}.
  virtual nlohmann::json recordingJson() const = 0;
  // recordedSession is the last stopped recording, none before one stopped.
  virtual std::optional<RecordedSession> recordedSession() const = 0;

  // The geocoding service the watch's worksite map asks. useGeocoder switches to the service at
  // address (its base, up to "maps/api/", already checked) with key in place of the data set's,
  // or back to the stand-in when address is empty; the key is never shown or logged. A simulator
  // that takes its service once, at start (the program's --geocoder), is unavailable (503).
  virtual CommandOutcome useGeocoder(const std::string& address, const std::string& key) {
    (void)address;
    (void)key;
    return CommandOutcome::unavailable(
        "the simulator program takes its geocoding service at start (--geocoder URL)");
  }
  // geocoderJson: {"standIn": bool, "address": "...", "key": bool (a key of the user's is in
  // use; never the key itself)}.
  virtual nlohmann::json geocoderJson() const;
};

}  // namespace kestrava::sim
