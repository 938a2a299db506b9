// FakeSimulatorControls: a simulator for the HTTP front end's tests, whose watch the test
// publishes and which keeps every command that reaches it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/compat/std_compat.h"
#include "core/json_text.h"
#include "core/mutex.h"
#include "core/observer_list.h"
#include "core/thread_annotations.h"
#include "sim/protocol/inspector.h"
#include "sim/scenario/sim_controls.h"

namespace kestrava::test_support {

// FakeSimulatorControls shows one fixed screen until the test publishes another. Inputs and
// phone actions are kept as their JSON and answered with the watch shown (or refused, once, after
// refuseNext, or as the test's answerCommands says); the page's recording starts and stops as the
// simulator's does.
class FakeSimulatorControls final : public sim::SimulatorControls {
 public:
  using json = nlohmann::json;

  // publish shows snapshot and tells the snapshot observers, as the watch's main thread does.
  void publish(const json& snapshot) {
    {
      MutexLock lock(mu_);
      latest_ = snapshot;
      changed_.notifyAll();
    }
    observers_.notify("snapshot observer", dumpJson(snapshot));
  }
  // endWaits ends every wait, now and later: a test's way out when a stop did not end one.
  void endWaits() {
    MutexLock lock(mu_);
    waitsEnded_ = true;
    changed_.notifyAll();
  }
  void refuseNext() {
    MutexLock lock(mu_);
    refuseNext_ = true;
  }
  // answer is asked about each command kept; an outcome it gives is the command's answer, none
  // lets the command be done.
  void answerCommands(std::function<std::optional<sim::CommandOutcome>(const json&)> answer) {
    MutexLock lock(mu_);
    answer_ = std::move(answer);
  }
  // failPhoneStatus makes phoneJson throw, as a fault inside the simulator would.
  void failPhoneStatus() {
    MutexLock lock(mu_);
    phoneFails_ = true;
  }
  std::vector<json> commands() const {
    MutexLock lock(mu_);
    return commands_;
  }

  sim::CommandOutcome input(const sim::WatchInput& input) override {
    return command(sim::toJson(input));
  }
  sim::CommandOutcome phoneAction(const sim::PhoneAction& action) override {
    return command(sim::toJson(action));
  }
  // Settings are kept as given, once the command is done.
  sim::CommandOutcome applySettings(const sim::WatchSettings& settings) override {
    sim::CommandOutcome outcome = command(json{{"settings", sim::toJson(settings)}});
    MutexLock lock(mu_);
    if (outcome.ok() && settings.increaseContrast) increaseContrast_ = *settings.increaseContrast;
    return outcome;
  }
  json settingsJson() const override {
    MutexLock lock(mu_);
    return json{{"increaseContrast", increaseContrast_}};
  }
  json snapshotJson() const override {
    MutexLock lock(mu_);
    return latest_;
  }
  // A wait ends when a published watch satisfies test, at its time-out, at a stop, or once the
  // test ends every wait.
  std::optional<json> waitForSnapshot(const std::function<bool(const json&)>& test,
                                      std::chrono::milliseconds timeout, std::uint64_t,
                                      compat::stop_token stop) override {
    compat::stop_callback wake(stop, [this] {
      MutexLock lock(mu_);
      changed_.notifyAll();
    });
    MutexLock lock(mu_);
    std::optional<json> found;
    changed_.waitFor(mu_, timeout, [&]() REQUIRES(mu_) {
      if (test(latest_)) found = latest_;
      return found || waitsEnded_ || stop.stop_requested();
    });
    return found;
  }
  std::uint64_t addSnapshotObserver(std::function<void(const std::string&)> observer) override {
    return observers_.add(std::move(observer));
  }
  void removeSnapshotObserver(std::uint64_t id) override { observers_.remove(id); }
  json phoneJson() const override {
    MutexLock lock(mu_);
    if (phoneFails_) throw std::runtime_error("the phone's status failed");
    return json{{"inProcess", true}};
  }
  sim::Inspector& inspector() override { return inspector_; }
  sim::CommandOutcome startRecording() override {
    MutexLock lock(mu_);
    if (recording_) return sim::CommandOutcome::refused("a recording is already running");
    recording_ = true;
    return sim::CommandOutcome::done(latest_);
  }
  sim::CommandOutcome stopRecording() override {
    MutexLock lock(mu_);
    if (!recording_) return sim::CommandOutcome::refused("no recording is running");
    recording_ = false;
    session_ = sim::RecordedSession{"kestrava-session-20240315T140500Z.json", "[\n]\n"};
    return sim::CommandOutcome::done(latest_);
  }
  json recordingJson() const override {
    MutexLock lock(mu_);
    return json{{"recording", recording_}, {"available", session_.has_value()}};
  }
  std::optional<sim::RecordedSession> recordedSession() const override {
    MutexLock lock(mu_);
    return session_;
  }

 private:
  sim::CommandOutcome command(json command) {
    MutexLock lock(mu_);
    commands_.push_back(command);
    if (refuseNext_) {
      refuseNext_ = false;
      return sim::CommandOutcome::refused("the button is hidden");
    }
    if (answer_) {
      if (std::optional<sim::CommandOutcome> outcome = answer_(command)) return *outcome;
    }
    return sim::CommandOutcome::done(latest_);
  }

  sim::Inspector inspector_;
  ObserverList<const std::string&> observers_;
  mutable Mutex mu_;
  CondVar changed_;
  json latest_ GUARDED_BY(mu_) = json{{"sequence", 4},
                                      {"stack", json::array()},
                                      {"active", nullptr},
                                      {"alert", nullptr},
                                      {"textInput", nullptr}};
  bool waitsEnded_ GUARDED_BY(mu_) = false;
  bool refuseNext_ GUARDED_BY(mu_) = false;
  std::function<std::optional<sim::CommandOutcome>(const json&)> answer_ GUARDED_BY(mu_);
  bool phoneFails_ GUARDED_BY(mu_) = false;
  std::vector<json> commands_ GUARDED_BY(mu_);
  bool recording_ GUARDED_BY(mu_) = false;
  bool increaseContrast_ GUARDED_BY(mu_) = false;
  std::optional<sim::RecordedSession> session_ GUARDED_BY(mu_);
};

}  // namespace kestrava::test_support
