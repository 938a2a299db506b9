// PageSimulator: the simulator in a page with one thread: the watch, its phone in the page and
// the inspector on the page's event loop, with the controls the API drives carried out at once
// from the page's own code (the main thread there) and waits that end later instead of blocking.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/compat/std_compat.h"
#include "core/http/http_client.h"
#include "core/log.h"
#include "core/status.h"
#include "core/watch_environment.h"
#include "platform/watch_host/interface_layout.h"
#include "platform/web/page_event_loop.h"
#include "platform/web/page_task_runner.h"
#include "sim/protocol/inspector.h"
#include "sim/scenario/sim_controls.h"
#include "sim/simulator/simulated_watch.h"
#include "sim/stand_ins/watch_texts.h"
#include "sim/web/page_geocoder_client.h"

namespace kestrava::sim {

struct PageSimulatorOptions {
  // The stand-in's data set (its phone data and its worksites); empty for the demo data.
  std::string dataPath;
  std::filesystem::path layoutPath = defaultInterfaceLayoutPath();
  // The page's own HTTP client (fetch), for a geocoding service that is not the page's
  // stand-in; may be null.
  std::shared_ptr<HttpClient> pageHttpClient;
  // The geocoding service's base address; empty for the stand-in answered in the page.
  std::string geocoderAddress;
  // The texts the phone stand-in sends in the watch's language (makeAppGroupWatchTexts on the
  // page's bundles and settings).
  std::shared_ptr<const WatchTexts> texts;
  // Where log lines also go besides the inspector (the page's console); null for nowhere.
  std::shared_ptr<LogSink> echoLog;
};

// One per page. It installs the main queue (a PageTaskRunner that answers for the page's own
// code), the default phone session, the HTTP client, the geocoding address and the log sink, and
// gives them back when it ends. Every runner it makes is a PageTaskRunner on loop: the main
// queue, the phone session's delivery and the phone's side, the phone's link timers, the
// stand-in geocoder's completions.
//
// Commands (input, phoneAction, the recording) are carried out at once when called from the
// page's code or a main-queue task; from anywhere else (a delivery task) they are unavailable.
// waitForSnapshot does not wait (nothing may block the page's thread): it looks once. A wait
// that must end later is whenSnapshot's.
//
//   auto sim = PageSimulator::create(loop, {});      // the watch runs when it returns
//   sim.value()->input(TapButton{"Menubutton"});
class PageSimulator final : public SimulatorControls {
 public:
  // create makes the page's runners and the phone and launches the watch. REQUIRES: on the
  // page's thread, from its own code; no other main queue is installed; loop outlives it.
  static Result<std::unique_ptr<PageSimulator>> create(PageEventLoop& loop,
                                                       PageSimulatorOptions options);
  // Ends the screens and hands back what it installed. REQUIRES: from the page's own code.
  ~PageSimulator() override;
  PageSimulator(const PageSimulator&) = delete;
  PageSimulator& operator=(const PageSimulator&) = delete;

  // SimulatorControls.
  CommandOutcome input(const WatchInput& input) override;
  CommandOutcome phoneAction(const PhoneAction& action) override;
  CommandOutcome applySettings(const WatchSettings& settings) override;
  nlohmann::json settingsJson() const override;
  nlohmann::json snapshotJson() const override { return watch_->snapshotJson(); }
  std::optional<nlohmann::json> waitForSnapshot(
      const std::function<bool(const nlohmann::json&)>& test, std::chrono::milliseconds timeout,
      std::uint64_t since, compat::stop_token stop) override;
  std::uint64_t addSnapshotObserver(std::function<void(const std::string&)> observer) override {
    return watch_->addSnapshotObserver(std::move(observer));
  }
  void removeSnapshotObserver(std::uint64_t id) override { watch_->removeSnapshotObserver(id); }
  nlohmann::json phoneJson() const override { return watch_->phoneJson(); }
  Inspector& inspector() override { return *inspector_; }
  CommandOutcome startRecording() override;
  CommandOutcome stopRecording() override;
  nlohmann::json recordingJson() const override { return watch_->recordingJson(); }
  std::optional<RecordedSession> recordedSession() const override {
    return watch_->recordedSession();
  }
  // The stand-in answered in the page, or a real service through the page's fetch with the
  // user's key in place of the data set's.
  CommandOutcome useGeocoder(const std::string& address, const std::string& key) override;
  nlohmann::json geocoderJson() const override;

  // whenSnapshot calls found, from a main-queue task, with the first snapshot after the one
  // numbered since (or the latest) that satisfies test, or with nothing once timeout has passed.
  // It never calls found inside whenSnapshot, and never after cancelSnapshotWait(id) or the
  // simulator's end. Page thread only.
  using SnapshotFound = std::function<void(std::optional<nlohmann::json> snapshot)>;
  std::uint64_t whenSnapshot(std::function<bool(const nlohmann::json&)> test,
                             std::chrono::milliseconds timeout, std::uint64_t since,
                             SnapshotFound found);
  void cancelSnapshotWait(std::uint64_t id);

  // The main queue (the page's main thread).
  const std::shared_ptr<PageTaskRunner>& mainQueue() const { return main_; }
  PhoneStandIn* standIn() const { return watch_->standIn(); }

 private:
  struct Private {};

 public:
  PageSimulator(Private, PageEventLoop& loop, PageSimulatorOptions options);

 private:
  Status setUp();
  // onMain carries work out at once on the main thread, or says why it cannot.
  CommandOutcome onMain(const std::function<CommandOutcome()>& work);
  // settleWaits ends the waits a snapshot satisfies (each in a task of its own).
  void settleWaits();
  void endWait(std::uint64_t id, std::optional<nlohmann::json> snapshot);

  PageEventLoop& loop_;
  PageSimulatorOptions options_;
  const std::shared_ptr<Inspector> inspector_;
  std::optional<WatchEnvironment> logEnvironment_;
  std::optional<WatchEnvironment> watchEnvironment_;
  std::shared_ptr<PageTaskRunner> main_;
  std::shared_ptr<HttpClient> httpClient_;
  PageGeocoderClient* geocoderClient_ = nullptr;  // httpClient_ itself, when it is the page's
  std::unique_ptr<SimulatedWatch> watch_;
  std::uint64_t waitObserver_ = 0;

  // The waits whenSnapshot keeps (page thread only).
  struct Wait {
    std::function<bool(const nlohmann::json&)> test;
    std::uint64_t checked = 0;
    SnapshotFound found;
    bool settled = false;  // a snapshot satisfied it; its ending is queued
  };
  std::map<std::uint64_t, Wait> waits_;
  std::uint64_t nextWait_ = 1;
  // Tasks this simulator posts hold it weakly through this, so none runs after its end.
  std::shared_ptr<PageSimulator*> self_;
};

}  // namespace kestrava::sim
