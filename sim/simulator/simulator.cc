// The simulator's threaded shell: phone, session, main loop and launch, commands handed to the
// main loop and waited for, and the shut-down.
#include "sim/simulator/simulator.h"

#include <fmt/format.h>

#include <thread>
#include <utility>

#include "core/compat/std_compat.h"
#include "core/extension.h"
#include "core/http/geocoding_address.h"
#include "core/log.h"
#include "core/phone_session/in_process_session.h"
#include "platform/http/curl_http_client.h"
#include "platform/phone_link/socket_phone_session.h"
#include "sim/stand_ins/phone_data_set.h"
#include "sim/stand_ins/watch_texts.h"

namespace kestrava::sim {

using nlohmann::json;

namespace {

constexpr auto kPhoneConnectWait = std::chrono::seconds(5);

}  // namespace

Result<std::unique_ptr<Simulator>> Simulator::create(SimulatorOptions options) {
  auto simulator = std::make_unique<Simulator>(Private{}, std::move(options));
  if (Status set = simulator->setUp(); !set.ok()) return set;
  return simulator;
}

Simulator::Simulator(Private, SimulatorOptions options)
    : options_(std::move(options)), inspector_(std::make_shared<Inspector>()) {}

Status Simulator::setUp() {
  logEnvironment_.emplace(WatchEnvironment::Values{
      .logSink = std::make_shared<InspectorLogSink>(
          inspector_, options_.echoLog ? std::make_shared<StderrLogSink>() : nullptr)});

  SimulatedWatch::Parts parts;
  parts.inspector = inspector_;
  parts.phoneName = options_.phoneSocket;
  if (options_.session) {
    parts.session = std::move(options_.session);
    parts.session->activateSession();
  } else if (options_.phoneSocket.empty()) {
    auto data = loadPhoneDataSet(options_.dataPath.empty() ? demoDataPath() : options_.dataPath);
    if (!data.ok()) return data.status().withContext("refusing the phone's data set");
    auto session = std::make_shared<InProcessSession>();
    parts.standIn = std::make_unique<PhoneStandIn>(*session->phone(), std::move(data).value(),
                                                   makePlatformWatchTexts());
    parts.session = session;
  } else {
    phone_link::SocketSessionOptions link;
    link.socketPath = options_.phoneSocket;
    parts.session = std::make_shared<phone_link::SocketPhoneSession>(link);
    // Connecting takes a moment; the launch waits for it (see launch), so the session starts
    // now. Activating it again at launch does no harm.
    parts.session->activateSession();
  }

  auto geocodingAddress = setUpGeocoding();
  if (!geocodingAddress.ok()) return geocodingAddress.status();

  if (!options_.recordPath.empty()) {
    if (Status writable = ScenarioRecorder::checkWritable(options_.recordPath); !writable.ok()) {
      return writable;
    }
    parts.recorder = std::make_shared<ScenarioRecorder>(options_.recordPath);
  }
  watch_ = std::make_unique<SimulatedWatch>(std::move(parts));
  // Every snapshot wakes the waits.
  watch_->addSnapshotObserver([this](const std::string&) {
    {
      MutexLock lock(mu_);
      ++published_;
    }
    changed_.notifyAll();
  });

  loop_ = std::make_shared<MainLoop>();
  watchEnvironment_.emplace(
      WatchEnvironment::Values{.mainQueue = loop_,
                               .session = watch_->session(),
                               .geocodingAddress = std::move(geocodingAddress).value(),
                               .httpClient = httpClient_});
  // The first task of the loop, whenever it starts running.
  loop_->post([this] { launch(); });
  return Status::success();
}

// The geocoding address is the given service's, or that of a stand-in on loopback that knows the
// data set's worksites and accepts its key.
Result<std::string> Simulator::setUpGeocoding() {
  std::string address = options_.geocoderAddress;
  if (address.empty()) {
    const std::string path = options_.dataPath.empty() ? demoDataPath() : options_.dataPath;
    auto places = loadGeocoderPlaces(path);
    if (!places.ok()) return places.status().withContext("refusing the worksites of the data set");
    auto data = loadPhoneDataSet(path);
    const std::string key = data.ok() ? data.value().googleApiKey : std::string();
    auto started = GeocoderStandIn::start(std::move(places).value(), key);
    if (!started.ok()) return started.status();
    geocoder_ = std::move(started).value();
    address = geocoder_->baseAddress();
  }
  if (Status checked = checkGeocodingBaseAddress(address); !checked.ok()) return checked;
  httpClient_ = makeCurlHttpClient();
  return address;
}

Simulator::~Simulator() {
  if (loopStarted_) shutDown();
  if (tearDown_->withdrawn()) {
    // The loop never took the tear-down: once it has ended, this thread becomes the main thread
    // for a loop of its own that ends the watch, so that the screens still end on a main thread.
    loop_->stop();
    auto last = std::make_shared<MainLoop>();
    WatchEnvironment onLast({.mainQueue = last});
    last->post([this, loop = last.get()] {
      watch_->tearDown();
      loop->quit();
    });
    last->run();
  }
  // The screens are gone. The phone goes first. The HTTP client (requests still in flight are
  // cancelled, their answers dropped) and the sessions end when the environment takes them out of
  // their slots, before the loop they may still post to stops being the main queue.
  httpClient_.reset();
  watch_.reset();
  watchEnvironment_.reset();
  geocoder_.reset();
  loop_.reset();
  logEnvironment_.reset();
}

void Simulator::runLoopHere() {
  loopStarted_ = true;
  loop_->run();
}

void Simulator::startLoopThread() {
  loopStarted_ = true;
  loop_->start();
}

void Simulator::requestShutDown() {
  {
    MutexLock lock(mu_);
    if (shutDownRequested_) return;
    shutDownRequested_ = true;
  }
  // The task takes the hand-off before it touches this simulator: one the destructor withdrew
  // (the loop never took it) must not run on a simulator that is gone.
  loop_->post([this, loop = loop_.get(), handoff = tearDown_] {
    if (!handoff->take()) return;
    watch_->tearDown();
    loop->quit();
    handoff->finish();  // nothing of this simulator is touched after it
  });
}

void Simulator::shutDown() {
  requestShutDown();
  switch (tearDown_->waitOrWithdraw(std::chrono::steady_clock::now() + options_.shutDownTimeout)) {
    case WithdrawableHandoff<>::kDone:
      return;
    case WithdrawableHandoff<>::kWithdrawn:
      // The loop is stuck on something else: the tear-down is withdrawn, never to run.
      logf("Simulator: the main loop did not take the tear-down within {} ms",
           options_.shutDownTimeout.count());
      return;
    case WithdrawableHandoff<>::kRunning:
      // The tear-down is running: it uses this simulator, so it has to finish first.
      logf("Simulator: the tear-down has run for {} ms; waiting for it to end",
           options_.shutDownTimeout.count());
      tearDown_->waitForValue();
      return;
  }
}

void Simulator::launch() {
  if (!watch_->standIn()) {
    // The home screen asks the phone once, at creation: a phone still connecting would leave the
    // watch logged out, which is not what a tester who started kestrava-phone first expects.
    const auto& session = *watch_->session();
    const auto deadline = std::chrono::steady_clock::now() + kPhoneConnectWait;
    while (!session.isReachable() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!session.isReachable()) {
      logf("Simulator: the phone at {} is not reachable yet; the watch starts without it",
           options_.phoneSocket);
    }
  }
  Status launched = watch_->launch(options_.layoutPath);
  {
    MutexLock lock(mu_);
    launched_ = true;
    launchError_ = std::move(launched);
  }
  changed_.notifyAll();
}

Status Simulator::waitUntilLaunched(std::chrono::milliseconds timeout) {
  MutexLock lock(mu_);
  if (!changed_.waitFor(mu_, timeout, [&]() REQUIRES(mu_) { return launched_; })) {
    return Status::error("the watch did not start in time");
  }
  return launchError_;
}

json Simulator::snapshotJson() const {
  return watch_->snapshotJson();
}

std::optional<json> Simulator::waitForSnapshot(const std::function<bool(const json&)>& test,
                                               std::chrono::milliseconds timeout,
                                               std::uint64_t since, compat::stop_token stop) {
  // A stop wakes the wait, taking mu_ so that it cannot fall between a look and the wait. Made
  // before the lock and ended after it: it runs at once, here, when the stop came first, and its
  // end waits for it to have run on another thread.
  const compat::stop_callback wake(stop, [this] {
    { MutexLock held(mu_); }
    changed_.notifyAll();
  });
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::uint64_t checked = since;
  MutexLock lock(mu_);
  for (;;) {
    // Looked at under mu_: a snapshot published meanwhile moves published_ on only once the
    // wait below has let go of it, so the wait cannot sleep past it.
    const std::uint64_t seen = published_;
    std::optional<json> found = watch_->findSnapshot(test, checked);
    if (found || stop.stop_requested()) return found;
    if (!changed_.waitUntil(mu_, deadline, [&]() REQUIRES(mu_) {
          return published_ != seen || stop.stop_requested();
        })) {
      return std::nullopt;
    }
  }
}

std::uint64_t Simulator::addSnapshotObserver(std::function<void(const std::string&)> observer) {
  return watch_->addSnapshotObserver(std::move(observer));
}

void Simulator::removeSnapshotObserver(std::uint64_t id) {
  watch_->removeSnapshotObserver(id);
}

json Simulator::phoneJson() const {
  return watch_->phoneJson();
}

json Simulator::geocoderJson() const {
  json answer = SimulatorControls::geocoderJson();
  answer["standIn"] = geocoder_ != nullptr;
  return answer;
}

json Simulator::recordingJson() const {
  return watch_->recordingJson();
}

std::optional<RecordedSession> Simulator::recordedSession() const {
  return watch_->recordedSession();
}

// onMain carries work out on the main loop and waits for it. A command the loop has not taken
// when the wait ends is withdrawn, so that a 503 answer never changes the watch later.
CommandOutcome Simulator::onMain(const std::string& what, std::function<CommandOutcome()> work) {
  if (onMainThread()) {
    return CommandOutcome::unavailable("commands cannot come from the main thread");
  }
  auto handoff = std::make_shared<WithdrawableHandoff<CommandOutcome>>();
  loop_->post([handoff, work = std::move(work)] {
    if (handoff->take()) handoff->finish(work());
  });
  if (handoff->waitOrWithdraw(std::chrono::steady_clock::now() + options_.commandTimeout) ==
      handoff->kWithdrawn) {
    return CommandOutcome::unavailable(fmt::format("the watch did not take \"{}\" within {} ms",
                                                   what, options_.commandTimeout.count()));
  }
  return handoff->waitForValue();
}

// The watch after a command is taken on the main thread and written as JSON on the caller's,
// so that the main thread goes on to publish it sooner.
CommandOutcome Simulator::input(const WatchInput& input) {
  auto after = std::make_shared<WatchSnapshot>();
  CommandOutcome outcome =
      onMain(describe(input), [this, input, after] { return watch_->applyInput(input, *after); });
  return outcome.ok() ? CommandOutcome::done(watch_->documentOf(*after)) : outcome;
}

CommandOutcome Simulator::phoneAction(const PhoneAction& action) {
  auto after = std::make_shared<WatchSnapshot>();
  CommandOutcome outcome = onMain(
      describe(action), [this, action, after] { return watch_->applyPhoneAction(action, *after); });
  return outcome.ok() ? CommandOutcome::done(watch_->documentOf(*after)) : outcome;
}

CommandOutcome Simulator::applySettings(const WatchSettings& settings) {
  auto after = std::make_shared<WatchSnapshot>();
  CommandOutcome outcome = onMain(describe(settings), [this, settings, after] {
    return watch_->applySettings(settings, *after);
  });
  return outcome.ok() ? CommandOutcome::done(watch_->documentOf(*after)) : outcome;
}

json Simulator::settingsJson() const {
  return watch_->settingsJson();
}

CommandOutcome Simulator::checkWatch() {
  return onMain("check the watch", [this] { return watch_->check(); });
}

CommandOutcome Simulator::startRecording() {
  return onMain("start recording", [this] { return watch_->startRecording(); });
}

CommandOutcome Simulator::stopRecording() {
  return onMain("stop recording", [this] { return watch_->stopRecording(); });
}

}  // namespace kestrava::sim
