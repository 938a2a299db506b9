// The simulator on the page's one thread: its runners, its set-up and its waits that end later.
#include "sim/web/page_simulator.h"

#include <utility>

#include "core/http/geocoding_address.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/phone_session/in_process_session.h"
#include "sim/stand_ins/phone_data_set.h"
#include "sim/web/page_geocoder_client.h"

namespace kestrava::sim {

using nlohmann::json;

// A constructor cannot return a Status, so the work that can fail sits in setUp. When setUp
// refuses, the half-built simulator is destroyed on the way out, which is why the destructor must
// cope with members that were never filled.
Result<std::unique_ptr<PageSimulator>> PageSimulator::create(PageEventLoop& loop,
                                                             PageSimulatorOptions options) {
  auto simulator = std::make_unique<PageSimulator>(Private{}, loop, std::move(options));
  if (Status set = simulator->setUp(); !set.ok()) return set;
  return simulator;
}

PageSimulator::PageSimulator(Private, PageEventLoop& loop, PageSimulatorOptions options)
    : loop_(loop),
      options_(std::move(options)),
      inspector_(std::make_shared<Inspector>()),
      self_(std::make_shared<PageSimulator*>(this)) {}

Status PageSimulator::setUp() {
  // The log sink goes in first, in an environment separate from the watch's, so that lines logged
  // during the rest of the set-up already reach the inspector.
  logEnvironment_.emplace(WatchEnvironment::Values{
      .logSink = std::make_shared<InspectorLogSink>(inspector_, options_.echoLog)});

  const std::string dataPath = options_.dataPath.empty() ? demoDataPath() : options_.dataPath;
  auto data = loadPhoneDataSet(dataPath);
  if (!data.ok()) return data.status().withContext("refusing the phone's data set");

  // main_ must exist before watchEnvironment_ installs it and before whenSnapshot or settleWaits
  // can post to it.
  main_ =
      std::make_shared<PageTaskRunner>("main thread", loop_, PageTaskRunner::kAnswersForPageCode);
  // The watch's HTTP client answers the stand-in's address here, in the page; the page's fetch
  // takes any other.
  auto places = loadGeocoderPlaces(dataPath);
  if (!places.ok()) return places.status().withContext("refusing the worksites of the data set");
  auto client = std::make_shared<PageGeocoderClient>(
      std::move(places).value(), data.value().googleApiKey,
      std::make_shared<PageTaskRunner>("geocoder stand-in", loop_), options_.pageHttpClient);
  // httpClient_ knows the client only as an HttpClient, so this plain pointer keeps the concrete
  // type for useGeocoder and geocoderJson. httpClient_ holds the ownership; the pointer is good
  // only while that lives.
  geocoderClient_ = client.get();
  httpClient_ = std::move(client);
  std::string address = options_.geocoderAddress.empty() ? PageGeocoderClient::kStandInAddress
                                                         : options_.geocoderAddress;
  // A bad address ends the set-up here, before a session or a watch exists.
  if (Status checked = checkGeocodingBaseAddress(address); !checked.ok()) return checked;

  auto session = std::make_shared<InProcessSession>(
      InProcessSession::kDefaultReplyTimeout,
      InProcessRunners{
          .delivery = std::make_shared<PageTaskRunner>("phone session delivery", loop_),
          .phone = std::make_shared<PageTaskRunner>("phone", loop_)});
  SimulatedWatch::Parts parts;
  parts.inspector = inspector_;
  parts.standIn =
      std::make_unique<PhoneStandIn>(*session->phone(), std::move(data).value(), options_.texts,
                                     std::make_shared<PageTaskRunner>("phone link", loop_));
  parts.session = std::move(session);
  watch_ = std::make_unique<SimulatedWatch>(std::move(parts));
  // The observer holds a bare this, unlike the posted tasks, so the destructor has to remove it
  // before the watch is torn down.
  waitObserver_ = watch_->addSnapshotObserver([this](const std::string&) { settleWaits(); });

  watchEnvironment_.emplace(WatchEnvironment::Values{.mainQueue = main_,
                                                     .session = watch_->session(),
                                                     .geocodingAddress = std::move(address),
                                                     .httpClient = httpClient_});
  // The page's own code is the main thread: the watch starts here and now.
  return watch_->launch(options_.layoutPath);
}

// Dropping self_ first makes each task still queued find its weak pointer expired and do nothing.
// Clearing waits_ then discards the pending callbacks without calling them.
PageSimulator::~PageSimulator() {
  self_.reset();
  waits_.clear();
  // watch_ is null when setUp returned early, for instance on a data set it could not load.
  if (watch_) {
    watch_->removeSnapshotObserver(waitObserver_);
    watch_->tearDown();
  }
  // The screens are gone; the phone, its session and the HTTP client end before the main queue
  // stops being installed.
  httpClient_.reset();
  watch_.reset();
  watchEnvironment_.reset();
  main_.reset();
  logEnvironment_.reset();
}

CommandOutcome PageSimulator::useGeocoder(const std::string& address, const std::string& key) {
  if (address.empty()) {
    geocoderClient_->useService(std::nullopt);
    if (Status set = setGeocodingBaseAddress(PageGeocoderClient::kStandInAddress); !set.ok()) {
      return CommandOutcome::refused(set.message());
    }
    logLine("Simulator: geocoding through the page's stand-in");
    return CommandOutcome::done(nullptr);
  }
  // The address is set before the client changes service, so a refused address leaves the client
  // with the service it had.
  if (Status set = setGeocodingBaseAddress(address); !set.ok()) {
    return CommandOutcome::refused(set.message());
  }
  geocoderClient_->useService(PageGeocoderClient::Service{address, key});
  logf("Simulator: geocoding through {} with the key given (not shown)", address);
  return CommandOutcome::done(nullptr);
}

json PageSimulator::geocoderJson() const {
  const std::string address = geocodingBaseAddress();
  return json{{"standIn", address == PageGeocoderClient::kStandInAddress},
              {"address", address},
              {"key", geocoderClient_->usesOwnKey()}};
}

// work runs before onMain returns or not at all, so callers may hand it lambdas that capture their
// locals by reference.
CommandOutcome PageSimulator::onMain(const std::function<CommandOutcome()>& work) {
  if (!onMainThread()) {
    return CommandOutcome::unavailable("commands come from the page's own code");
  }
  return work();
}

// after is filled in by the watch while the command runs and is rendered only on success; a
// refusal or an unavailable outcome goes back unchanged.
CommandOutcome PageSimulator::input(const WatchInput& input) {
  WatchSnapshot after;
  CommandOutcome outcome = onMain([&] { return watch_->applyInput(input, after); });
  return outcome.ok() ? CommandOutcome::done(watch_->documentOf(after)) : outcome;
}

CommandOutcome PageSimulator::phoneAction(const PhoneAction& action) {
  WatchSnapshot after;
  CommandOutcome outcome = onMain([&] { return watch_->applyPhoneAction(action, after); });
  return outcome.ok() ? CommandOutcome::done(watch_->documentOf(after)) : outcome;
}

CommandOutcome PageSimulator::applySettings(const WatchSettings& settings) {
  WatchSnapshot after;
  CommandOutcome outcome = onMain([&] { return watch_->applySettings(settings, after); });
  return outcome.ok() ? CommandOutcome::done(watch_->documentOf(after)) : outcome;
}

nlohmann::json PageSimulator::settingsJson() const {
  return watch_->settingsJson();
}

CommandOutcome PageSimulator::startRecording() {
  return onMain([&] { return watch_->startRecording(); });
}

CommandOutcome PageSimulator::stopRecording() {
  return onMain([&] { return watch_->stopRecording(); });
}

// The time-out and the stop token are unnamed because nothing here waits. An empty result means
// that no snapshot matches now, not that the time ran out.
std::optional<json> PageSimulator::waitForSnapshot(const std::function<bool(const json&)>& test,
                                                   std::chrono::milliseconds, std::uint64_t since,
                                                   compat::stop_token) {
  std::uint64_t checked = since;
  return watch_->findSnapshot(test, checked);
}

std::uint64_t PageSimulator::whenSnapshot(std::function<bool(const json&)> test,
                                          std::chrono::milliseconds timeout, std::uint64_t since,
                                          SnapshotFound found) {
  // Ids are never reused, so a late timer cannot end another wait. If wait 1 is satisfied and
  // erased, its timer still fires, looks up 1, finds nothing and returns, while the next wait runs
  // as 2.
  const std::uint64_t id = nextWait_++;
  waits_.emplace(id, Wait{std::move(test), since, std::move(found), false});
  // Looked at in a task, so found never runs inside this call.
  main_->post([weak = std::weak_ptr(self_)] {
    if (auto self = weak.lock()) (*self)->settleWaits();
  });
  // This timer is not withdrawn when the wait ends or is cancelled; endWait ignores an id that is
  // no longer in waits_.
  main_->postAfter(timeout, [weak = std::weak_ptr(self_), id] {
    if (auto self = weak.lock()) (*self)->endWait(id, std::nullopt);
  });
  return id;
}

// An unknown or finished id is ignored. Cancelling also works on a wait whose ending is already
// queued: the task then finds no entry and found is not called.
void PageSimulator::cancelSnapshotWait(std::uint64_t id) {
  waits_.erase(id);
}

// settleWaits runs as each snapshot is published, in the middle of a command perhaps: the waits
// it satisfies end in tasks of their own, so that what they go on to do never runs inside it.
void PageSimulator::settleWaits() {
  // Nothing in this loop may erase from waits_, as that could invalidate the iteration; endings
  // are posted for this reason too.
  for (auto& [id, wait] : waits_) {
    if (wait.settled) continue;  // its ending is queued already
    auto snapshot = watch_->findSnapshot(wait.test, wait.checked);
    if (!snapshot) continue;
    // The mark keeps a time-out from overtaking the queued ending. With a time-out of 5000 ms and
    // a match at 4999 ms, the timer's task may run first; endWait sees settled and returns, and
    // the queued task then delivers the snapshot.
    wait.settled = true;
    main_->post([weak = std::weak_ptr(self_), id = id, snapshot = std::move(*snapshot)]() mutable {
      if (auto self = weak.lock()) (*self)->endWait(id, std::move(snapshot));
    });
  }
}

void PageSimulator::endWait(std::uint64_t id, std::optional<json> snapshot) {
  auto it = waits_.find(id);
  // A wait satisfied already ends with its snapshot, even when its time-out comes first.
  if (it == waits_.end() || (!snapshot && it->second.settled)) return;
  // The callback is moved out and the entry erased before the call, so found can start or cancel
  // waits, as the next step of a replay does, without meeting its own finished entry.
  SnapshotFound found = std::move(it->second.found);
  waits_.erase(it);
  if (found) found(std::move(snapshot));
}

}  // namespace kestrava::sim
