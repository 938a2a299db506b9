// The simulator's main-thread work: the launch, the commands carried out on the watch, the
// published snapshots and the recordings.
#include "sim/simulator/simulated_watch.h"

#include <fmt/format.h>

#include <random>
#include <utility>

#include "core/extension.h"
#include "core/json_text.h"
#include "core/log.h"
#include "core/time_text.h"
#include "screens/screen_classes.h"
#include "sim/stand_ins/phone_actions.h"

namespace kestrava::sim {

using nlohmann::json;

namespace {

// Enough for the screens passed through between two steps of a scenario.
constexpr std::size_t kRecentSnapshots = 256;
// Counts text bytes only. The newest snapshot is kept even when it alone is over this budget.
constexpr std::size_t kRecentSnapshotBytes = 512 * 1024;
// The page's recording: past this much step text it stops, and what it holds stays downloadable.
constexpr std::size_t kPageRecordingBytes = 8 * 1024 * 1024;

// recordingFileName is "kestrava-session-20240315T140500Z.json" for the time given. Written with
// the calendar arithmetic of the time texts, not the C library's gmtime, whose time-zone state
// ICU's formatters touch on other threads.
std::string recordingFileName(std::chrono::system_clock::time_point now) {
  // Floored to whole seconds, so that no fraction ends up in the file name.
  std::string stamp = isoTimeText(std::chrono::floor<std::chrono::seconds>(now));
  // Turns 2024-03-15T14:05:00Z into 20240315T140500Z. The hyphens of the file name itself are
  // added afterwards and so survive.
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  return fmt::format("kestrava-session-{}.json", stamp);
}

// newRunId names one run of the simulator: a page that reconnects and finds another id knows the
// simulator was started again. Random, so that two runs started in the same second differ.
std::string newRunId() {
  std::random_device device;
  // Widened to 64 bits before the shift below: random_device gives an unsigned int, and shifting a
  // 32-bit value by 32 is undefined.
  const std::uint64_t high = device();
  const std::uint64_t low = device();
  // Padded to sixteen digits, so ids have one length: high 1 and low 2 give 0000000100000002.
  return fmt::format("{:016x}", (high << 32) ^ low);
}

json statusJson(const PhoneStatus& s) {
  return json{{"loggedIn", s.loggedIn},       {"internetAvailable", s.internetAvailable},
              {"reachable", s.reachable},     {"clockedIn", s.clockedIn},
              {"mealStarted", s.mealStarted}, {"segmentCount", s.segmentCount}};
}

}  // namespace

// Members are initialized in the order the class declares them, not the order written here.
// session_ is built from innerSession_ and inspector_, so both have to stay declared ahead of it.
SimulatedWatch::SimulatedWatch(Parts parts)
    : inspector_(std::move(parts.inspector)),
      innerSession_(std::move(parts.session)),
      session_(std::make_shared<InspectingSession>(innerSession_, inspector_)),
      standIn_(std::move(parts.standIn)),
      phoneName_(std::move(parts.phoneName)),
      recorder_(std::move(parts.recorder)),
      runId_(newRunId()) {
  // Needs session_ and standIn_ in place: the observer it installs keeps a weak reference to the
  // one and is handed to the other.
  inspectLinkConditions();
}

// The phone goes first, then the sessions.
SimulatedWatch::~SimulatedWatch() {
  standIn_.reset();
  // Drops only this object's reference. Whoever still holds what session() gave keeps the wrapper
  // alive, so the wrapper is let go before the session it wraps.
  session_.reset();
  innerSession_.reset();
}

// inspectLinkConditions marks in the inspector each request the in-process phone delays or
// leaves unanswered. The phone gets the very dictionary the inspecting session numbered (the
// in-process link hands it over as it is), which is how the mark finds its request's number.
void SimulatedWatch::inspectLinkConditions() {
  if (!standIn_) return;
  // Captures no pointer to this object, and holds the session weakly so that the phone's observer
  // does not prolong its life.
  standIn_->setLinkObserver([inspector = inspector_, weak = std::weak_ptr(session_)](
                                const PlistDictionaryPtr& request, const LinkDecision& decision) {
    const auto session = weak.lock();
    // Without a session, or with a request it has no number for, the condition is still recorded,
    // just tied to no request.
    const auto id = session ? session->requestIdOf(request) : std::nullopt;
    if (decision.unanswered) {
      inspector->recordLinkCondition(id, "unanswered", std::nullopt);
    } else {
      inspector->recordLinkCondition(id, "delayed", decision.delay);
    }
  });
}

Status SimulatedWatch::launch(const std::filesystem::path& layoutPath) {
  // Done before the start, so that the classes are in the shared registry when the extension comes
  // up.
  registerScreenClasses(*ScreenClassRegistry::shared());
  WatchStartOptions start;
  start.layoutPath = layoutPath;
  watch_ = startWatchExtension(start);
  if (!watch_.ok()) return Status::error("the watch did not start: " + watch_.error);
  // Observing starts before the current snapshot is published, so no change falls between the two.
  // If the observer has already published something newer, publish drops the older one. The
  // callback holds this object's address, which is why tearDown removes it.
  hostObserver_ = watch_.host->addSnapshotObserver([this](const WatchSnapshot& s) { publish(s); });
  publish(watch_.host->snapshot());
  return Status::success();
}

void SimulatedWatch::tearDown() {
  // A second call does nothing, so the recording is finished once.
  if (stopped_) return;
  // Taken from the published copy while it still shows the running watch. It is null when nothing
  // was ever published, for instance after a failed launch, and then the recorder is not finished.
  json last = snapshotJson();
  // A scenario's waits hold what the watch shows, not which run showed it: a replay is another.
  if (last.is_object()) last.erase("run");
  if (recorder_ && !last.is_null()) recorder_->finish(last);
  if (watch_.host) watch_.host->removeSnapshotObserver(hostObserver_);
  // The screens end here, on the main thread, as on the watch.
  watch_.host.reset();
  // Cleared only if the shared extension still points at this watch's delegate. A delegate
  // installed by someone else stays.
  if (WKExtension::sharedExtension().delegate() == watch_.delegate) {
    WKExtension::sharedExtension().setDelegate(nullptr);
  }
  // Let go only after the shared extension has stopped referring to it.
  watch_.delegate.reset();
  stopped_ = true;
}

// Stores the snapshot under mu_ but notifies after releasing it. The order matters:
// Simulator::waitForSnapshot holds the simulator's own lock while findSnapshot takes mu_, and the
// simulator's observer takes that same lock. Notifying with mu_ held would take the two locks in
// opposite orders and could deadlock.
void SimulatedWatch::publish(const WatchSnapshot& snapshot) {
  json j = documentOf(snapshot);
  // Written once: the waits' history and every observer share the text.
  const std::string text = dumpJson(j);
  // The snapshot it replaces is freed once the streams have the new one.
  json replaced;
  {
    MutexLock lock(mu_);
    // With 7 stored, a late 6 is dropped and observers never hear it. A second 7 goes through, as
    // when launch publishes what the observer already did; findSnapshot skips the repeat by its
    // number.
    if (!latest_.is_null() && latest_.value("sequence", 0u) > snapshot.sequence) return;
    // Moves the document away, so everything below works from text.
    replaced = std::exchange(latest_, std::move(j));
    recent_.push_back(KeptSnapshot{snapshot.sequence, text});
    recentBytes_ += recent_.back().text.size();
    // Drops the oldest until both budgets hold: the 257th snapshot pushes out the first, and one
    // large text can push out several. The size check leaves the newest in place, so a single 600
    // KiB text stays.
    while (recent_.size() > 1 &&
           (recent_.size() > kRecentSnapshots || recentBytes_ > kRecentSnapshotBytes)) {
      recentBytes_ -= recent_.front().text.size();
      recent_.pop_front();
    }
  }
  // Snapshots are published on the main thread only, so observers hear them in order.
  observers_.notify("snapshot observer", text);
}

// Reads only runId_, which is const, so it needs no lock.
json SimulatedWatch::documentOf(const WatchSnapshot& snapshot) const {
  json document = toJson(snapshot);
  document["run"] = runId_;
  return document;
}

// Gives a copy, null until the first snapshot is published.
json SimulatedWatch::snapshotJson() const {
  MutexLock lock(mu_);
  return latest_;
}

// With checked at 5 and 4 to 8 kept, 4 and 5 are skipped and 6, 7 and 8 tried in turn. A match at
// 7 leaves checked at 7, so the next look begins with 8. The test runs with mu_ held, so it must
// not call back into anything that takes mu_.
std::optional<json> SimulatedWatch::findSnapshot(const std::function<bool(const json&)>& test,
                                                 std::uint64_t& checked) const {
  MutexLock lock(mu_);
  for (const auto& kept : recent_) {
    if (kept.sequence <= checked) continue;
    checked = kept.sequence;
    // Text that does not parse yields a discarded value instead of an exception, and that value is
    // what the test sees.
    json s = json::parse(kept.text, nullptr, /*allow_exceptions=*/false);
    if (test(s)) return s;
  }
  // Tried whatever its number, so a condition that already holds is met even when checked has
  // reached the latest snapshot.
  if (!latest_.is_null() && test(latest_)) return latest_;
  return std::nullopt;
}

std::uint64_t SimulatedWatch::addSnapshotObserver(
    std::function<void(const std::string&)> observer) {
  return observers_.add(std::move(observer));
}

void SimulatedWatch::removeSnapshotObserver(std::uint64_t id) {
  observers_.remove(id);
}

json SimulatedWatch::phoneJson() const {
  if (!standIn_) {
    return json{
        {"inProcess", false}, {"socket", phoneName_}, {"reachable", session_->isReachable()}};
  }
  json segments = json::array();
  for (const auto& s : standIn_->segments()) {
    segments.push_back({{"serviceOrderNo", s.serviceOrderNo},
                        {"segmentNo", s.segmentNo},
                        {"action", s.action},
                        {"jobDescription", s.jobDescription},
                        {"running", s.running}});
  }
  // Read once, so that the fields and their description agree even if the conditions change
  // meanwhile.
  const LinkConditions conditions = standIn_->linkConditions();
  json link = toJson(conditions);
  link["text"] = describe(conditions);
  return json{{"inProcess", true},
              {"status", statusJson(standIn_->status())},
              {"conditions", std::move(link)},
              {"segments", std::move(segments)}};
}

CommandOutcome SimulatedWatch::check() {
  if (!running()) return CommandOutcome::unavailable("the watch is not running");
  // An inconsistent watch is reported as refused with the host's message, which keeps it distinct
  // from a watch that is not running.
  if (const Status checked = watch_.host->checkConsistency(); !checked.ok()) {
    return CommandOutcome::refused(checked.message());
  }
  // Sequence 0 stands for a host that has no latest snapshot.
  const auto latest = watch_.host->latestSnapshot();
  return CommandOutcome::done(json{{"sequence", latest ? latest->sequence : 0}});
}

CommandOutcome SimulatedWatch::applyInput(const WatchInput& input, WatchSnapshot& after) {
  if (!running()) return CommandOutcome::unavailable("the watch is not running");
  auto& host = *watch_.host;
  // Taken before the input changes the watch, and only while something records, since the
  // conversion would otherwise be wasted.
  const json before = recording() ? toJson(host.snapshot()) : json();
  // One overload for each kind of input. std::visit does not compile if an alternative of
  // WatchInput has none, so a new kind of input has to be handled here.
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
      // A record given with the input wins over the phone's. That is also how a screen is opened
      // when the phone runs in another process.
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
      // An open alert or text input covers the screen, so opening another from it is refused just
      // as when there is no screen.
      if (!top || host.hasOpenAlert() || host.hasOpenTextInput()) {
        return Status::error("no screen in view to open " + o.identifier + " from");
      }
      host.pushController(*top, o.identifier, PlistValue(context));
      return Status();
    }
  };
  const Status result = std::visit(Apply{host, standIn_.get()}, input);
  // A refused input returns here, so it is neither logged nor recorded and after stays as the
  // caller passed it.
  if (!result.ok()) return CommandOutcome::refused(result.message());
  logf("Simulator: {}", describe(input));
  record(before, input);
  after = host.snapshot();
  return CommandOutcome::done(nlohmann::json());
}

CommandOutcome SimulatedWatch::applyPhoneAction(const PhoneAction& action, WatchSnapshot& after) {
  if (!running()) return CommandOutcome::unavailable("the watch is not running");
  const json before = recording() ? toJson(watch_.host->snapshot()) : json();
  // Null for any action other than a push. It points into action rather than the copy below, so
  // replacing that copy leaves it valid.
  const auto* push = std::get_if<PhonePush>(&action);
  if (!standIn_ && !(push && push->payload)) {
    return CommandOutcome::unavailable(
        fmt::format("the phone runs as a separate process ({}): give the operator's commands "
                    "to kestrava-phone there (only pushes with a payload are sent from here)",
                    phoneName_));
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
  // Delivered after the phone has applied the action, so a watch that asks the phone in response
  // finds the new state.
  if (push) deliverPush(*push, notification);
  logf("Simulator: {}", describe(recorded));
  record(before, recorded);
  after = watch_.host->snapshot();
  return CommandOutcome::done(nlohmann::json());
}

bool SimulatedWatch::recording() const {
  MutexLock lock(pageRecordingMu_);
  // Either recording is enough: the whole session's, fixed at construction, or the page's, which
  // comes and goes.
  return recorder_ || pageRecorder_;
}

void SimulatedWatch::record(const json& before,
                            const std::variant<WatchInput, PhoneAction>& command) {
  if (recorder_) recorder_->record(before, command);
  std::shared_ptr<ScenarioRecorder> page;
  {
    MutexLock lock(pageRecordingMu_);
    // Copied out so that the step is recorded without the lock. endPageRecording below takes the
    // same mutex, and the copy keeps the recorder alive after that call resets the member.
    page = pageRecorder_;
  }
  if (page) {
    page->record(before, command);
    // Asked after the step is handed over, so the recording ends with the command that filled it,
    // not with the next one.
    if (page->full()) {
      endPageRecording(
          fmt::format("the recording reached its budget of {} MiB and stopped; what "
                      "was recorded can be downloaded",
                      kPageRecordingBytes >> 20));
    }
  }
}

std::optional<std::size_t> SimulatedWatch::endPageRecording(std::optional<std::string> why) {
  // Taken before the lock, so that status readers do not wait while the snapshot is built.
  const json last = toJson(watch_.host->snapshot());
  std::size_t steps = 0;
  std::string name;
  {
    MutexLock lock(pageRecordingMu_);
    if (!pageRecorder_) return std::nullopt;
    // Has to come before the text is read, so that the kept copy includes the closing state.
    pageRecorder_->finish(last);
    steps = pageRecorder_->stepCount();
    name = pageRecordingName_;
    // Replaces the previous finished recording; only the last one is held.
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

CommandOutcome SimulatedWatch::startRecording() {
  if (!running()) return CommandOutcome::unavailable("the watch is not running");
  std::string name;
  {
    MutexLock lock(pageRecordingMu_);
    // Checked under the same lock that installs the recorder, and it leaves the running recording
    // and its name untouched.
    if (pageRecorder_) return CommandOutcome::refused("a recording is already running");
    pageRecorder_ = std::make_shared<ScenarioRecorder>(std::string(), kPageRecordingBytes);
    pageRecordingName_ = recordingFileName(std::chrono::system_clock::now());
    // Only the reason for the last stop is cleared. The previous recording stays downloadable
    // until this one ends and takes its place.
    pageRecordingStopped_.reset();
    name = pageRecordingName_;
  }
  logf("Simulator: start recording {}", name);
  return CommandOutcome::done(documentOf(watch_.host->snapshot()));
}

CommandOutcome SimulatedWatch::stopRecording() {
  if (!running()) return CommandOutcome::unavailable("the watch is not running");
  // Tests whether a count came back, not its value: a recording stopped after 0 steps is still a
  // success.
  if (!endPageRecording(std::nullopt)) {
    return CommandOutcome::refused("no recording is running");
  }
  return CommandOutcome::done(documentOf(watch_.host->snapshot()));
}

// While a recording runs, steps and name describe it, yet "available" speaks of the last finished
// one, so both can be true at once. With none running they describe the finished one, and before
// any recording the name is null and steps is 0.
json SimulatedWatch::recordingJson() const {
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

std::optional<RecordedSession> SimulatedWatch::recordedSession() const {
  MutexLock lock(pageRecordingMu_);
  // A copy made under the lock, so a download is not disturbed when a later recording replaces it.
  return lastPageRecording_;
}

void SimulatedWatch::deliverPush(const PhonePush& push, const PlistDictionaryPtr& payload) {
  const bool running = push.delivery == PushDelivery::kRunning;
  // Recorded before the delegate is called, so the notification stands in the inspector ahead of
  // the messages its handler sends.
  inspector_->recordMessage(kPlatformToWatch, "notification", std::nullopt, PlistValue(payload),
                            json{{"delivery", running ? "running" : "action"}});
  if (running) {
    watch_.delegate->didReceiveRemoteNotification(payload);
  } else {
    // The action's identifier matters for this delivery alone; a running watch gets just the
    // payload.
    watch_.delegate->handleActionWithIdentifier(push.identifier, payload);
  }
}

}  // namespace kestrava::sim
