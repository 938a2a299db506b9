// The simulator's assembly: phone, session, main loop and launch, and the commands carried out on
// the watch's main thread.
#include "sim/simulator/simulator.h"

#include <fmt/format.h>

#include <thread>
#include <utility>

#include "core/compat/std_compat.h"
#include "core/extension.h"
#include "core/http/geocoding_address.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/phone_session/in_process_session.h"
#include "core/time_text.h"
#include "platform/http/curl_http_client.h"
#include "platform/phone_link/socket_phone_session.h"
#include "screens/screen_classes.h"
#include "sim/stand_ins/phone_actions.h"
#include "sim/stand_ins/phone_data_set.h"
#include "sim/stand_ins/watch_texts.h"

namespace kestrava::sim {

using nlohmann::json;

namespace {

constexpr auto kPhoneConnectWait = std::chrono::seconds(5);
// Enough for the screens passed through between two steps of a scenario.
constexpr std::size_t kRecentSnapshots = 256;
constexpr std::size_t kRecentSnapshotBytes = 512 * 1024;
// The page's recording: past this much step text it stops, and what it holds stays downloadable.
constexpr std::size_t kPageRecordingBytes = 8 * 1024 * 1024;

// recordingFileName is "kestrava-session-20240315T140500Z.json" for the time given. Written with
// the calendar arithmetic of the time texts, not the C library's gmtime, whose time-zone state
// ICU's formatters touch on other threads.
std::string recordingFileName(std::chrono::system_clock::time_point now) {
  std::string stamp = isoTimeText(std::chrono::floor<std::chrono::seconds>(now));
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  return fmt::format("kestrava-session-{}.json", stamp);
}

json statusJson(const PhoneStatus& s) {
  return json{{"loggedIn", s.loggedIn},       {"internetAvailable", s.internetAvailable},
              {"reachable", s.reachable},     {"clockedIn", s.clockedIn},
              {"mealStarted", s.mealStarted}, {"segmentCount", s.segmentCount}};
}

}  // namespace

Result<std::unique_ptr<Simulator>> Simulator::create(SimulatorOptions options) {
  auto simulator = std::make_unique<Simulator>(Private{}, std::move(options));
  if (Status set = simulator->setUp(); !set.ok()) return set;
  return simulator;
}

// inspectLinkConditions marks in the inspector each request the in-process phone delays or
// leaves unanswered. The phone gets the very dictionary the inspecting session numbered (the
// in-process link hands it over as it is), which is how the mark finds its request's number.
void Simulator::inspectLinkConditions() {
  if (!standIn_) return;
  standIn_->setLinkObserver([inspector = inspector_, weak = std::weak_ptr(session_)](
                                const PlistDictionaryPtr& request, const LinkDecision& decision) {
    const auto session = weak.lock();
    const auto id = session ? session->requestIdOf(request) : std::nullopt;
    if (decision.unanswered) {
      inspector->recordLinkCondition(id, "unanswered", std::nullopt);
    } else {
      inspector->recordLinkCondition(id, "delayed", decision.delay);
    }
  });
}

Simulator::Simulator(Private, SimulatorOptions options)
    : options_(std::move(options)), inspector_(std::make_shared<Inspector>()) {}

Status Simulator::setUp() {
  logEnvironment_.emplace(WatchEnvironment::Values{
      .logSink = std::make_shared<InspectorLogSink>(
          inspector_, options_.echoLog ? std::make_shared<StderrLogSink>() : nullptr)});

  if (options_.session) {
    innerSession_ = std::move(options_.session);
    innerSession_->activateSession();
  } else if (options_.phoneSocket.empty()) {
    auto data = loadPhoneDataSet(options_.dataPath.empty() ? demoDataPath() : options_.dataPath);
    if (!data.ok()) return data.status().withContext("refusing the phone's data set");
    auto session = std::make_shared<InProcessSession>();
    standIn_ = std::make_unique<PhoneStandIn>(*session->phone(), std::move(data).value(),
                                              makePlatformWatchTexts());
    innerSession_ = session;
  } else {
    phone_link::SocketSessionOptions link;
    link.socketPath = options_.phoneSocket;
    innerSession_ = std::make_shared<phone_link::SocketPhoneSession>(link);
    // Connecting takes a moment; the launch waits for it (see launch), so the session starts
    // now. Activating it again at launch does no harm.
    innerSession_->activateSession();
  }
  session_ = std::make_shared<InspectingSession>(innerSession_, inspector_);
  inspectLinkConditions();

  auto geocodingAddress = setUpGeocoding();
  if (!geocodingAddress.ok()) return geocodingAddress.status();

  if (!options_.recordPath.empty()) {
    if (Status writable = ScenarioRecorder::checkWritable(options_.recordPath); !writable.ok()) {
      return writable;
    }
    recorder_ = std::make_shared<ScenarioRecorder>(options_.recordPath);
  }

  loop_ = std::make_shared<MainLoop>();
  watchEnvironment_.emplace(
      WatchEnvironment::Values{.mainQueue = loop_,
                               .session = session_,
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
      tearDownOnMain();
      loop->quit();
    });
    last->run();
  }
  // The screens are gone. The phone goes first. The HTTP client (requests still in flight are
  // cancelled, their answers dropped) and the sessions end when the environment takes them out of
  // their slots, before the loop they may still post to stops being the main queue.
  standIn_.reset();
  httpClient_.reset();
  session_.reset();
  innerSession_.reset();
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
    tearDownOnMain();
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
  if (!standIn_) {
    // The home screen asks the phone once, at creation: a phone still connecting would leave the
    // watch logged out, which is not what a tester who started kestrava-phone first expects.
    const auto deadline = std::chrono::steady_clock::now() + kPhoneConnectWait;
    while (!innerSession_->isReachable() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!innerSession_->isReachable()) {
      logf("Simulator: the phone at {} is not reachable yet; the watch starts without it",
           options_.phoneSocket);
    }
  }
  registerScreenClasses(*ScreenClassRegistry::shared());
  WatchStartOptions start;
  start.layoutPath = options_.layoutPath;
  watch_ = startWatchExtension(start);
  if (watch_.ok()) {
    hostObserver_ =
        watch_.host->addSnapshotObserver([this](const WatchSnapshot& s) { publish(s); });
    publish(watch_.host->snapshot());
  }
  {
    MutexLock lock(mu_);
    launched_ = true;
    launchError_ =
        watch_.ok() ? Status::success() : Status::error("the watch did not start: " + watch_.error);
  }
  changed_.notifyAll();
}

void Simulator::tearDownOnMain() {
  json last;
  if (stopped_) return;
  {
    MutexLock lock(mu_);
    last = latest_;
  }
  if (recorder_ && !last.is_null()) recorder_->finish(last);
  if (watch_.host) watch_.host->removeSnapshotObserver(hostObserver_);
  // The screens end here, on the main thread, as on the watch.
  watch_.host.reset();
  if (WKExtension::sharedExtension().delegate() == watch_.delegate) {
    WKExtension::sharedExtension().setDelegate(nullptr);
  }
  watch_.delegate.reset();
  stopped_ = true;
}

Status Simulator::waitUntilLaunched(std::chrono::milliseconds timeout) {
  MutexLock lock(mu_);
  if (!changed_.waitFor(mu_, timeout, [&]() REQUIRES(mu_) { return launched_; })) {
    return Status::error("the watch did not start in time");
  }
  return launchError_;
}

void Simulator::publish(const WatchSnapshot& snapshot) {
  json j = toJson(snapshot);
  // Written once: the waits' history and every observer share the text.
  const std::string text = dumpJson(j);
  // The snapshot it replaces is freed once the streams have the new one.
  json replaced;
  {
    MutexLock lock(mu_);
    if (!latest_.is_null() && latest_.value("sequence", 0u) > snapshot.sequence) return;
    replaced = std::exchange(latest_, std::move(j));
    recent_.push_back(KeptSnapshot{snapshot.sequence, text});
    recentBytes_ += recent_.back().text.size();
    while (recent_.size() > 1 &&
           (recent_.size() > kRecentSnapshots || recentBytes_ > kRecentSnapshotBytes)) {
      recentBytes_ -= recent_.front().text.size();
      recent_.pop_front();
    }
  }
  changed_.notifyAll();
  // Snapshots are published on the main thread only, so observers hear them in order.
  observers_.notify("snapshot observer", text);
}

json Simulator::snapshotJson() const {
  MutexLock lock(mu_);
  return latest_;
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
  MutexLock lock(mu_);
  std::optional<json> found;
  std::uint64_t checked = since;
  const auto look = [&]() REQUIRES(mu_) {
    for (const auto& kept : recent_) {
      if (kept.sequence <= checked) continue;
      checked = kept.sequence;
      json s = json::parse(kept.text, nullptr, /*allow_exceptions=*/false);
      if (test(s)) {
        found = std::move(s);
        return true;
      }
    }
    if (!latest_.is_null() && test(latest_)) found = latest_;
    return found.has_value();
  };
  changed_.waitFor(mu_, timeout, [&]() REQUIRES(mu_) { return look() || stop.stop_requested(); });
  return found;
}

std::uint64_t Simulator::addSnapshotObserver(std::function<void(const std::string&)> observer) {
  return observers_.add(std::move(observer));
}

void Simulator::removeSnapshotObserver(std::uint64_t id) {
  observers_.remove(id);
}

json Simulator::phoneJson() const {
  if (!standIn_) {
    return json{{"inProcess", false},
                {"socket", options_.phoneSocket},
                {"reachable", session_->isReachable()}};
  }
  json segments = json::array();
  for (const auto& s : standIn_->segments()) {
    segments.push_back({{"serviceOrderNo", s.serviceOrderNo},
                        {"segmentNo", s.segmentNo},
                        {"action", s.action},
                        {"jobDescription", s.jobDescription},
                        {"running", s.running}});
  }
  const LinkConditions conditions = standIn_->linkConditions();
  json link = toJson(conditions);
  link["text"] = describe(conditions);
  return json{{"inProcess", true},
              {"status", statusJson(standIn_->status())},
              {"conditions", std::move(link)},
              {"segments", std::move(segments)}};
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
      onMain(describe(input), [this, input, after] { return applyInput(input, *after); });
  return outcome.ok() ? CommandOutcome::done(toJson(*after)) : outcome;
}

CommandOutcome Simulator::phoneAction(const PhoneAction& action) {
  auto after = std::make_shared<WatchSnapshot>();
  CommandOutcome outcome =
      onMain(describe(action), [this, action, after] { return applyPhoneAction(action, *after); });
  return outcome.ok() ? CommandOutcome::done(toJson(*after)) : outcome;
}

CommandOutcome Simulator::checkWatch() {
  return onMain("check the watch", [this] {
    if (!watch_.host || stopped_) return CommandOutcome::unavailable("the watch is not running");
    if (const Status checked = watch_.host->checkConsistency(); !checked.ok()) {
      return CommandOutcome::refused(checked.message());
    }
    const auto latest = watch_.host->latestSnapshot();
    return CommandOutcome::done(json{{"sequence", latest ? latest->sequence : 0}});
  });
}

CommandOutcome Simulator::applyInput(const WatchInput& input, WatchSnapshot& after) {
  if (!watch_.host || stopped_) {
    return CommandOutcome::unavailable("the watch is not running");
  }
  auto& host = *watch_.host;
  const json before = recording() ? toJson(host.snapshot()) : json();
  struct Apply {
    WatchHost& host;
    PhoneStandIn* standIn;
    Status operator()(const TapButton& t) const { return host.tapButton(t.button); }
    Status operator()(const TapRow& t) const { return host.tapTableRow(t.table, t.row); }
    Status operator()(const TapAlertButton& t) const { return host.tapAlertButton(t.index); }
    Status operator()(const AnswerTextInput& t) const { return host.answerTextInput(t.texts); }
    Status operator()(const CancelTextInput&) const { return host.cancelTextInput(); }
    Status operator()(const GoBack&) const { return host.goBack(); }
    Status operator()(const OpenScreen& o) const {
      PlistDictionaryPtr context = o.context;
      if (!context) {
        if (!standIn) {
          return Status::error(
              "the phone runs as a separate process: give the record as \"context\"");
        }
        auto record = standIn->record(o.serviceOrderNo, o.segmentNo);
        if (!record) {
          return Status::error(fmt::format("the phone has no segment {} of order {}", o.segmentNo,
                                           o.serviceOrderNo));
        }
        context = *record;
      }
      auto top = host.topScreen();
      if (!top || host.hasOpenAlert() || host.hasOpenTextInput()) {
        return Status::error("no screen in view to open " + o.identifier + " from");
      }
      host.pushController(*top, o.identifier, PlistValue(context));
      return Status();
    }
  };
  const Status result = std::visit(Apply{host, standIn_.get()}, input);
  if (!result.ok()) return CommandOutcome::refused(result.message());
  logf("Simulator: {}", describe(input));
  record(before, input);
  after = host.snapshot();
  return CommandOutcome::done(nlohmann::json());
}

CommandOutcome Simulator::applyPhoneAction(const PhoneAction& action, WatchSnapshot& after) {
  if (!watch_.host || stopped_) {
    return CommandOutcome::unavailable("the watch is not running");
  }
  const json before = recording() ? toJson(watch_.host->snapshot()) : json();
  const auto* push = std::get_if<PhonePush>(&action);
  if (!standIn_ && !(push && push->payload)) {
    return CommandOutcome::unavailable(
        fmt::format("the phone runs as a separate process ({}): give the operator's commands "
                    "to kestrava-phone there (only pushes with a payload are sent from here)",
                    options_.phoneSocket));
  }
  // Without a stand-in here only a push with its payload is left to carry out.
  PhoneAction recorded = action;
  PlistDictionaryPtr notification = push ? push->payload : nullptr;
  if (standIn_) {
    auto applied = apply(*standIn_, action);
    if (!applied.ok()) return CommandOutcome::refused(applied.message());
    recorded = std::move(applied->done);
    notification = std::move(applied->notification);
  }
  if (push) deliverPush(*push, notification);
  logf("Simulator: {}", describe(recorded));
  record(before, recorded);
  after = watch_.host->snapshot();
  return CommandOutcome::done(nlohmann::json());
}

bool Simulator::recording() const {
  MutexLock lock(pageRecordingMu_);
  return recorder_ || pageRecorder_;
}

void Simulator::record(const json& before, const std::variant<WatchInput, PhoneAction>& command) {
  if (recorder_) recorder_->record(before, command);
  std::shared_ptr<ScenarioRecorder> page;
  {
    MutexLock lock(pageRecordingMu_);
    page = pageRecorder_;
  }
  if (page) {
    page->record(before, command);
    if (page->full()) {
      endPageRecording(
          fmt::format("the recording reached its budget of {} MiB and stopped; what "
                      "was recorded can be downloaded",
                      kPageRecordingBytes >> 20));
    }
  }
}

std::optional<std::size_t> Simulator::endPageRecording(std::optional<std::string> why) {
  const json last = toJson(watch_.host->snapshot());
  std::size_t steps = 0;
  std::string name;
  {
    MutexLock lock(pageRecordingMu_);
    if (!pageRecorder_) return std::nullopt;
    pageRecorder_->finish(last);
    steps = pageRecorder_->stepCount();
    name = pageRecordingName_;
    lastPageRecording_ = RecordedSession{pageRecordingName_, pageRecorder_->text()};
    lastPageRecordingSteps_ = steps;
    pageRecordingStopped_ = why;
    pageRecorder_.reset();
  }
  if (why) {
    logf("Simulator: stop recording {} ({} steps): {}", name, steps, *why);
  } else {
    logf("Simulator: stop recording {} ({} steps)", name, steps);
  }
  return steps;
}

CommandOutcome Simulator::startRecording() {
  return onMain("start recording", [this] {
    if (!watch_.host || stopped_) return CommandOutcome::unavailable("the watch is not running");
    std::string name;
    {
      MutexLock lock(pageRecordingMu_);
      if (pageRecorder_) return CommandOutcome::refused("a recording is already running");
      pageRecorder_ = std::make_shared<ScenarioRecorder>(std::string(), kPageRecordingBytes);
      pageRecordingName_ = recordingFileName(std::chrono::system_clock::now());
      pageRecordingStopped_.reset();
      name = pageRecordingName_;
    }
    logf("Simulator: start recording {}", name);
    return CommandOutcome::done(toJson(watch_.host->snapshot()));
  });
}

CommandOutcome Simulator::stopRecording() {
  return onMain("stop recording", [this] {
    if (!watch_.host || stopped_) return CommandOutcome::unavailable("the watch is not running");
    if (!endPageRecording(std::nullopt)) {
      return CommandOutcome::refused("no recording is running");
    }
    return CommandOutcome::done(toJson(watch_.host->snapshot()));
  });
}

json Simulator::recordingJson() const {
  MutexLock lock(pageRecordingMu_);
  const bool recording = pageRecorder_ != nullptr;
  json steps = 0;
  json name = nullptr;
  if (recording) {
    steps = pageRecorder_->stepCount();
    name = pageRecordingName_;
  } else if (lastPageRecording_) {
    steps = lastPageRecordingSteps_;
    name = lastPageRecording_->fileName;
  }
  return json{{"recording", recording},
              {"steps", steps},
              {"available", lastPageRecording_.has_value()},
              {"fileName", name},
              {"stopped", pageRecordingStopped_ ? json(*pageRecordingStopped_) : json()}};
}

std::optional<RecordedSession> Simulator::recordedSession() const {
  MutexLock lock(pageRecordingMu_);
  return lastPageRecording_;
}

void Simulator::deliverPush(const PhonePush& push, const PlistDictionaryPtr& payload) {
  const bool running = push.delivery == PushDelivery::kRunning;
  inspector_->recordMessage(kPlatformToWatch, "notification", std::nullopt, PlistValue(payload),
                            json{{"delivery", running ? "running" : "action"}});
  if (running) {
    watch_.delegate->didReceiveRemoteNotification(payload);
  } else {
    watch_.delegate->handleActionWithIdentifier(push.identifier, payload);
  }
}

}  // namespace kestrava::sim
