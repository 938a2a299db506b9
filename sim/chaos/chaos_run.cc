// The chaos soak run: the simulator on a real socket link to a phone stand-in whose answers are
// scripted, driven step by step from one seeded generator.
#include "sim/chaos/chaos_run.h"

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <thread>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/phone_link/socket_phone_peer.h"
#include "platform/phone_link/socket_phone_session.h"
#include "sim/chaos/chaos_invariants.h"
#include "sim/chaos/scripted_phone_peer.h"
#include "sim/simulator/simulator.h"
#include "sim/stand_ins/phone_data_set.h"
#include "sim/stand_ins/phone_stand_in.h"
#include "sim/stand_ins/watch_texts.h"

#ifndef __has_feature
// Compilers without __has_feature get 0 for each query, so the test in sanitizedBuild still parses
// there and rests on the __SANITIZE_ macros alone.
#define __has_feature(x) 0
#endif

namespace kestrava::sim {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;
using phone_link::SocketPhonePeer;
using phone_link::SocketPhoneSession;

// How many of the steps before a failure its report lists.
constexpr std::size_t kStepsRemembered = 8;

// residentKiB is the process's resident memory, after giving freed memory back to the system so
// that the figure follows what is in use rather than what the allocator keeps.
std::uint64_t residentKiB() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  // The first two fields of statm are the total and the resident size, counted in pages; size is
  // read only to get past it. If the file cannot be read, resident stays 0.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  // Pages to KiB: 25600 pages of 4096 bytes give 102400.
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// PrivateFolder is a fresh folder (mode 0700) for the phone's socket, removed at the end.
class PrivateFolder {
 public:
  PrivateFolder() {
    // mkdtemp writes the final name over the X characters, so it needs a buffer it may change. On
    // failure path_ stays empty, which setUp reports as an error.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrava-chaos-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~PrivateFolder() {
    // The error_code overload reports a failed removal through its argument, so no
    // filesystem_error leaves the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // Two copies would both remove the same folder, the first while the other still used it.
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The texts the technician dictates.
const std::vector<std::string> kDictated = {"Pump replaced", "",
                                            "Leak at the flange, gasket renewed",
                                            "Überprüft ✓ — OK", std::string(300, 'x')};

// One soak from start to end. run calls setUp, settles the watch, then repeats: step acts on the
// last settled snapshot, settle waits for the effects, and checkSnapshot and the request ledger
// judge the result. The first failure ends the loop, and tearDown follows in either case. An
// object is good for one run, because the generator, the remembered steps and the fault flag are
// not reset.
class ChaosRun {
 public:
  ChaosRun(const ChaosOptions& options, std::ostream& out)
      : options_(options), out_(out), rng_(options.seed) {}

  ChaosReport run();

 private:
  Status setUp();
  void tearDown();
  // step takes one random step and says what it did; a failure when the watch could not take it.
  Result<std::string> step(const json& snapshot, std::uint64_t index);
  Result<std::string> watchInput(const json& snapshot);
  std::string phoneAction();
  std::string phoneMessages();
  PlistDictionaryPtr randomPhoneMessage();
  // settle waits until the link is quiet, every request has had its handler and the watch has
  // stopped changing; it returns the settled snapshot, or what is wrong.
  Result<json> settle();
  bool linkQuiet() const;

  // Gives 0 to n - 1. For n == 0 it returns 0 without drawing, so the generator does not advance.
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
  // chance(25) is true for the draws 0 to 24 out of 0 to 99.
  bool chance(std::uint64_t percent) { return below(100) < percent; }
  std::string fail(std::uint64_t index, const std::string& what) const;

  const ChaosOptions options_;
  std::ostream& out_;
  // The random choices of the run all come from this generator, in one sequence. Adding, dropping
  // or reordering a single draw changes what a given seed does from there on.
  std::mt19937_64 rng_;
  std::deque<std::string> recentSteps_;

  // Declared before the objects that use the socket in it, so it is destroyed after them and the
  // folder goes last.
  PrivateFolder folder_;
  std::shared_ptr<SocketPhonePeer> socketPeer_;
  // Wraps socketPeer_, and standIn_ is built on it; socketPeer_ is also kept by itself because
  // linkQuiet reads its stats.
  std::shared_ptr<ScriptedPhonePeer> peer_;
  std::unique_ptr<PhoneStandIn> standIn_;
  std::shared_ptr<SocketPhoneSession> session_;
  // Wraps session_ and is what the simulator gets; session_ is kept beside it for its link stats.
  std::shared_ptr<CountedSession> counted_;
  std::unique_ptr<Simulator> simulator_;
  std::vector<SegmentSummary> segments_;
  // Keeps the fault to one injection per run, although the step condition stays true after
  // faultStep.
  bool faultInjected_ = false;
};

// Builds the phone end first, so that the socket is listening before the watch's session is made,
// and the simulator last. It returns at the first failure and leaves the later members null, which
// tearDown allows for.
Status ChaosRun::setUp() {
  if (folder_.path().empty()) return Status::error("cannot make a folder for the phone's socket");
  const std::string socketPath = folder_.path() + "/phone.sock";
  phone_link::SocketPeerOptions peerOptions;
  peerOptions.socketPath = socketPath;
  auto listening = SocketPhonePeer::listen(peerOptions);
  if (!listening.ok()) return listening.status();
  socketPeer_ = listening.value();
  peer_ = std::make_shared<ScriptedPhonePeer>(socketPeer_);

  auto data = loadPhoneDataSet(options_.dataPath.empty() ? demoDataPath() : options_.dataPath);
  if (!data.ok()) return data.status().withContext("refusing the phone's data set");
  standIn_ =
      std::make_unique<PhoneStandIn>(*peer_, std::move(data).value(), makePlatformWatchTexts());
  segments_ = standIn_->segments();

  phone_link::SocketSessionOptions link;
  link.socketPath = socketPath;
  link.replyTimeout = options_.replyTimeout;
  // With waits of 5 to 20 ms a dropped link is tried again quickly, so reconnecting takes little
  // of the time settle allows.
  link.firstReconnectDelay = std::chrono::milliseconds(5);
  link.maxReconnectDelay = std::chrono::milliseconds(20);
  session_ = std::make_shared<SocketPhoneSession>(link);
  counted_ = std::make_shared<CountedSession>(session_);

  SimulatorOptions simulatorOptions;
  // The simulator must get the counting wrapper and not session_ itself, or its requests would
  // bypass the ledger and settle could not tell that they were outstanding.
  simulatorOptions.session = counted_;
  simulatorOptions.phoneSocket = socketPath;
  simulatorOptions.dataPath = options_.dataPath;
  simulatorOptions.echoLog = false;
  simulatorOptions.commandTimeout = std::chrono::seconds(30);
  auto created = Simulator::create(std::move(simulatorOptions));
  if (!created.ok()) return created.status();
  simulator_ = std::move(created).value();
  simulator_->startLoopThread();
  return simulator_->waitUntilLaunched(std::chrono::seconds(30));
}

// Takes things down from the watch towards the socket: the simulator is shut down while the phone
// end still exists, held requests are let go, and standIn_ goes before the peer it was built on.
// The null checks cover a setUp that stopped half-way.
void ChaosRun::tearDown() {
  if (simulator_) simulator_->shutDown();
  if (peer_) peer_->letHeldGo();
  standIn_.reset();
  // The simulator holds the last reference to the session and lets it go before its loop.
  counted_.reset();
  session_.reset();
  simulator_.reset();
  peer_.reset();
  socketPeer_.reset();
}

// While the phone accepts, each end must have read as many frames as the other sent: with 12 sent
// by the watch and 11 read by the phone, one is still under way. While it refuses, the counts are
// left out and both ends must be idle and not greeted. The two stats are taken one after the
// other, so a single true answer proves little; settle asks for several in a row.
bool ChaosRun::linkQuiet() const {
  const phone_link::LinkStats w = session_->stats();
  const phone_link::LinkStats p = socketPeer_->stats();
  return p.accepting ? w.greeted && p.greeted && w.framesSent == p.framesReceived &&
                           p.framesSent == w.framesReceived && w.idle && p.idle
                     : !w.greeted && !p.greeted && w.idle && p.idle;
}

Result<json> ChaosRun::settle() {
  // With the default options this allows 4 * 100 + 20000 = 20400 ms.
  const auto deadline = Clock::now() + 4 * options_.replyTimeout + options_.settleTimeout;
  int stable = 0;
  std::uint64_t lastSequence = 0;
  std::uint64_t firstSequence = 0;
  while (true) {
    // Read before the turn of the main loop. Work that finished handlers have queued then runs
    // inside checkWatch and shows as a new sequence number; read afterwards, quiet could cover
    // work that the snapshot does not yet show.
    const bool quiet = linkQuiet() && counted_->outstanding().empty();
    // A turn of the main loop: what the delivery thread queued for it has run when it returns.
    const CommandOutcome checked = simulator_->checkWatch();
    if (!checked.ok()) return checked.status();
    const auto sequence = checked.snapshot().value("sequence", std::uint64_t{0});
    // Counts quiet looks in a row with an unchanged sequence. If all looks are quiet, the
    // sequences 40, 41, 41, 41, 41 give 0, 0, 1, 2, 3, and the fifth look settles. One look that
    // is not quiet starts the count again.
    stable = quiet && sequence == lastSequence ? stable + 1 : 0;
    lastSequence = sequence;
    // Kept only for the time-out report, where it shows whether the watch changed at all while
    // settling.
    if (firstSequence == 0) firstSequence = sequence;
    if (stable >= 3) return simulator_->snapshotJson();
    // Tested after the stable count, so a look that completes the count still succeeds when the
    // deadline has just passed.
    if (Clock::now() > deadline) {
      const auto describeEnd = [](const phone_link::LinkStats& e) {
        return fmt::format("{}{}, {} frames sent, {} read, {}", e.accepting ? "" : "refusing, ",
                           e.greeted ? "greeted" : "not greeted", e.framesSent, e.framesReceived,
                           e.idle ? "idle" : "busy");
      };
      std::string waiting;
      for (const auto& r : counted_->outstanding()) waiting += " " + r;
      const json latest = simulator_->snapshotJson();
      std::string screens;
      for (const auto& screen : latest.value("stack", json::array())) {
        screens +=
            " " + screen.value("identifier", "?") + (screen.value("busy", false) ? "(busy)" : "");
      }
      const std::string shown =
          fmt::format("snapshot {} (settling began at {}):{}, in view {}, alert {}", lastSequence,
                      firstSequence, screens, latest.value("active", json()).dump(),
                      latest.value("alert", json()).dump());
      return Status::error(fmt::format(
          "the watch did not settle: the link is {}quiet (watch: {}; phone: {}); "
          "waiting for a handler:{}; {}",
          linkQuiet() ? "" : "not ", describeEnd(session_->stats()),
          describeEnd(socketPeer_->stats()), waiting.empty() ? " none" : waiting, shown));
    }
    // While something is still on its way, give it a moment; a quiet watch is looked at again at
    // once (the turn of the main loop between two looks is the pause).
    if (stable == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// Sets the phone's mode first, since the action may send requests at once, then acts on the watch
// in 60 steps of 100 and on the phone in the rest. It does not wait for the effects; run settles
// afterwards.
Result<std::string> ChaosRun::step(const json& snapshot, std::uint64_t index) {
  // How the phone treats the requests of this step.
  const auto roll = below(100);
  // Rolls 0 and 1 never answer, 2 to 7 fail and 8 to 99 answer, that is 2, 6 and 92 percent.
  const auto mode = roll < 2   ? ScriptedPhonePeer::Mode::kNeverAnswer
                    : roll < 8 ? ScriptedPhonePeer::Mode::kFail
                               : ScriptedPhonePeer::Mode::kAnswer;
  peer_->setMode(mode);
  // run counts steps from 1, so a faultStep of 0 or 1 arms the fault in the first step. The
  // wrapper keeps it until a request is sent, which may be in a later step.
  if (options_.fault != CountedSession::Fault::kNone && !faultInjected_ &&
      index >= options_.faultStep) {
    counted_->injectFault(options_.fault);
    faultInjected_ = true;
  }
  const char* modeText = mode == ScriptedPhonePeer::Mode::kNeverAnswer ? " (phone never answers)"
                         : mode == ScriptedPhonePeer::Mode::kFail      ? " (phone fails requests)"
                                                                       : "";
  if (chance(60)) {
    auto input = watchInput(snapshot);
    if (!input.ok()) return input;
    return input.value() + modeText;
  }
  return phoneAction() + modeText;
}

// addTaps adds a tap for every button shown and enabled, and for one row of every table shown.
void addTaps(const json& object, std::vector<WatchInput>& out, std::mt19937_64& rng) {
  // Returning before the children are visited leaves out everything inside a hidden group as well.
  if (object.value("hidden", false)) return;
  const std::string kind = object.value("kind", "");
  if (kind == "button" && object.value("enabled", true)) {
    out.push_back(TapButton{object.value("name", "")});
  } else if (kind == "table") {
    const auto rows = object.value("rows", json::array()).size();
    // A table adds one candidate however long it is, so long tables do not crowd out the buttons.
    // With 4 rows a draw of 10 picks row 2.
    if (rows > 0) out.push_back(TapRow{object.value("name", ""), rng() % rows});
  }
  for (const auto& child : object.value("children", json::array())) addTaps(child, out, rng);
}

// Chooses only among inputs the snapshot shows as possible, so a refusal by the watch counts as a
// failure. The snapshot must hold the keys alert, textInput, stack and active, and with nothing
// open on top, active must be an index into the stack.
Result<std::string> ChaosRun::watchInput(const json& snapshot) {
  WatchInput input = GoBack{};
  const json& alert = snapshot["alert"];
  const json& textInput = snapshot["textInput"];
  if (!alert.is_null()) {
    const auto buttons = alert.value("buttons", json::array()).size();
    // With nothing to tap the phone acts instead, so the step is not wasted; the same happens
    // below when there are no candidates.
    if (buttons == 0) return phoneAction();
    input.emplace<TapAlertButton>().index = below(buttons);
  } else if (!textInput.is_null()) {
    if (chance(25)) {
      input = CancelTextInput{};
    } else {
      // The texts include an empty one, one with characters outside ASCII and one of 300
      // characters.
      input = AnswerTextInput{{kDictated[below(kDictated.size())]}};
    }
  } else {
    std::vector<WatchInput> candidates;
    const auto& stack = snapshot["stack"];
    const auto active = snapshot["active"].get<std::size_t>();
    for (const auto& object : stack[active]["objects"]) addTaps(object, candidates, rng_);
    // Going back is offered only when there is a screen beneath the top one.
    if (stack.size() > 1) candidates.emplace_back(std::in_place_type<GoBack>);
    if (candidates.empty()) return phoneAction();
    input = candidates[below(candidates.size())];
  }
  const CommandOutcome outcome = simulator_->input(input);
  // An unavailable watch is passed on with its own status and the input as context; any other
  // refusal gets the message below. Both end the run.
  if (outcome.kind() == CommandOutcome::Kind::kUnavailable) {
    return outcome.status().withContext(describe(input));
  }
  if (!outcome.ok()) {
    // The snapshot offered it, so the watch must take it.
    return Status::error(fmt::format("the watch refused \"{}\", which it showed as possible: {}",
                                     describe(input), outcome.message()));
  }
  return describe(input);
}

PlistDictionaryPtr ChaosRun::randomPhoneMessage() {
  // Falls back to an empty dictionary when there are no segments or the record is not found, so
  // the caller gets a dictionary in either case.
  const auto record = [&]() -> PlistValue {
    if (segments_.empty()) return PlistValue(PlistDictionary::make());
    const auto& s = segments_[below(segments_.size())];
    auto found = standIn_->record(s.serviceOrderNo, s.segmentNo);
    return PlistValue(found ? *found : PlistDictionary::make());
  };
  // The eleven kinds are equally likely, 0 to 9 by their case and 10 through default.
  switch (below(11)) {
    case 0:
      return PlistDictionary::make({{"isMealStarted", chance(50)}});
    case 1:
      return PlistDictionary::make({{"Method", "jumptohome"}});
    case 2:
      return PlistDictionary::make({{"Method", "resetwatch"}, {"Msg", "Reset from the office"}});
    case 3:
      return PlistDictionary::make({{"Method", "RestartWatch"}});
    case 4:
      return PlistDictionary::make(
          {{"AlertMessages", PlistDictionary::make({{"Title", "Clock out"},
                                                    {"Message", "Clock out now?"},
                                                    {"Buttons", "2"},
                                                    {"ServiceCall", "ClockOut"}})}});
    case 5:
      return PlistDictionary::make(
          {{"AlertMessages", PlistDictionary::make({{"Title", "Meal"},
                                                    {"Message", "Start the task again?"},
                                                    {"Buttons", "2"},
                                                    {"ServiceCall", "EndMeal"}})}});
    case 6:
      return PlistDictionary::make(
          {{"AlertMessages", PlistDictionary::make({{"Title", "Done"},
                                                    {"Message", "Accepted"},
                                                    {"Buttons", "1"},
                                                    {"Action", "Accepted"},
                                                    {"SODict", record()}})}});
    case 7:
      // Braced initialisers are evaluated left to right, so the key is drawn before the value and
      // a seed gives the same pair each time.
      return PlistDictionary::make(
          {{chance(50) ? "StartSegment" : "EndSegment", chance(50) ? "Success" : "Failed"}});
    case 8:
      return PlistDictionary::make(
          {{"OrderObj", chance(30) ? PlistValue(PlistDictionary::make()) : record()}});
    case 9:
      return PlistDictionary::make({{"GetStartedTask", PlistValue(PlistArray::make({record()}))}});
    default:
      return PlistDictionary::make({{"Unexpected", "value"}});
  }
}

std::string ChaosRun::phoneMessages() {
  // Gives 2 to 8 messages, sent one after another with no settling between them.
  const auto count = 2 + below(7);
  for (std::uint64_t i = 0; i < count; ++i) standIn_->sendMessage(randomPhoneMessage());
  return fmt::format("phone: a burst of {} messages", count);
}

std::string ChaosRun::phoneAction() {
  const PhoneStatus status = standIn_->status();
  // While the phone is away, half of these calls bring it straight back. Case 6 alone, one roll in
  // 13, would leave it disconnected for long stretches.
  if (!status.reachable && chance(50)) {
    standIn_->setReachable(true);
    return "phone: reconnects";
  }
  // Repeated labels act as weights: logging in and pushing each get 2 rolls in 13.
  switch (below(13)) {
    case 0:
    case 1:
      standIn_->sendLogin();
      return "phone: logs in";
    case 2:
      standIn_->logOut();
      return "phone: logs out";
    case 3: {
      const bool withText = chance(50);
      standIn_->resetWatch(withText ? "Reset from the office" : "");
      return withText ? "phone: resets the watch with a text" : "phone: resets the watch";
    }
    case 4:
      standIn_->restartWatch();
      return "phone: restarts the watch";
    case 5:
      standIn_->setInternetAvailable(!status.internetAvailable);
      return status.internetAvailable ? "phone: loses its internet" : "phone: has internet again";
    case 6:
      standIn_->setReachable(!status.reachable);
      return status.reachable ? "phone: disconnects" : "phone: reconnects";
    case 7:
    case 8: {
      if (segments_.empty()) return "phone: nothing to push";
      const auto& s = segments_[below(segments_.size())];
      PhonePush push;
      push.kind = chance(60) ? PushKind::kAllocation : PushKind::kDeallocation;
      push.delivery = chance(50) ? PushDelivery::kRunning : PushDelivery::kPickedAction;
      push.serviceOrderNo = s.serviceOrderNo;
      push.segmentNo = s.segmentNo;
      // The payload must match the kind drawn above, and may be absent, in which case nothing is
      // pushed.
      auto payload = push.kind == PushKind::kAllocation
                         ? standIn_->pushAllocationPayload(s.serviceOrderNo, s.segmentNo)
                         : standIn_->pushDeallocationPayload(s.serviceOrderNo, s.segmentNo);
      if (!payload) return "phone: nothing to push";
      push.payload = *payload;
      const CommandOutcome outcome = simulator_->phoneAction(push);
      // A push that is not taken does not fail the step, unlike an input in watchInput; its
      // message is only added to the step's text.
      return "phone: " + describe(PhoneAction(push)) +
             (outcome.ok() ? "" : " [" + outcome.message() + "]");
    }
    case 9:
      // Without bursts this roll joins case 10, so single messages get 2 rolls in 13 and the other
      // weights stay as they are.
      if (options_.bursts) return phoneMessages();
      [[fallthrough]];
    case 10:
      standIn_->sendMessage(randomPhoneMessage());
      return "phone: one message";
    case 11:
      peer_->sendApplicationContext(PlistDictionary::make({{"isMealStarted", chance(50)}}));
      return "phone: publishes a context";
    default:
      // Asked before chance, so a step with nothing held makes no further draw.
      if (peer_->heldCount() == 0) return "phone: nothing held to answer late";
      if (chance(50)) {
        peer_->answerHeldLate();
        return "phone: answers held requests late";
      }
      peer_->letHeldGo();
      return "phone: forgets held requests";
  }
}

// Lists the remembered steps, oldest first. The replay line gives the failing index as the number
// of steps, so a replay ends at the step that broke.
std::string ChaosRun::fail(std::uint64_t index, const std::string& what) const {
  std::string report =
      fmt::format("chaos seed {}: step {} broke an invariant: {}\n", options_.seed, index, what);
  if (!recentSteps_.empty()) report += "  the last steps:\n";
  for (const auto& s : recentSteps_) report += "    " + s + "\n";
  report += fmt::format("  replay: kestrava-sim --chaos {} --steps {}\n", options_.seed, index);
  return report;
}

ChaosReport ChaosRun::run() {
  ChaosReport report;
  const auto started = Clock::now();
  // With no explicit value, 10000 steps give 1000, 2000 steps give 500 because a tenth is too few,
  // and 600 steps give 300 because half the run is the upper limit.
  const std::uint64_t warmUp =
      options_.warmUpSteps > 0
          ? options_.warmUpSteps
          : std::min<std::uint64_t>(std::max<std::uint64_t>(options_.steps / 10, 500),
                                    options_.steps / 2);
  // A non-empty report.failure is what stops the loop and skips the later checks, so finish runs
  // at most once and the first failure is the one reported.
  const auto finish = [&](std::uint64_t index, const std::string& what) {
    report.failure = fail(index, what);
    out_ << report.failure;
  };

  if (Status set = setUp(); !set.ok()) {
    finish(0, "the watch did not start: " + set.message());
  } else {
    // The first step picks its input from a snapshot, so the launched watch has to settle before
    // the loop starts.
    auto snapshot = settle();
    std::uint64_t index = 0;
    if (!snapshot.ok()) finish(0, snapshot.message());
    while (report.failure.empty() && index < options_.steps) {
      ++index;
      auto taken = step(snapshot.value(), index);
      const std::string line =
          fmt::format("step {}: {}", index, taken.ok() ? taken.value() : "(not taken)");
      // endl flushes each line, so the trace still ends with the last step taken if the process
      // dies while settling.
      if (options_.trace) *options_.trace << line << std::endl;
      recentSteps_.push_back(line);
      if (recentSteps_.size() > kStepsRemembered) recentSteps_.pop_front();
      report.stepsRun = index;
      if (!taken.ok()) {
        finish(index, taken.message());
        break;
      }
      snapshot = settle();
      Status held = snapshot.ok() ? checkSnapshot(snapshot.value(), true) : snapshot.status();
      // The breaches are drained after each step, so one is reported with the step that caused it.
      // A failure already found in the snapshot comes first, and of several breaches only the
      // first is kept.
      for (const auto& breach : counted_->takeBreaches()) {
        if (held.ok()) held = Status::error(breach);
      }
      if (!held.ok()) {
        finish(index, held.message());
        break;
      }
      // Taken once, on a settled watch. If the run is shorter than warmUp, or warmUp is 0,
      // warmUpKiB stays 0 and the memory comparison below is skipped.
      if (index == warmUp) report.warmUpKiB = residentKiB();
    }
    if (report.failure.empty()) {
      // The phone comes back and every request still in the air ends.
      standIn_->setReachable(true);
      peer_->letHeldGo();
      snapshot = settle();
      Status held = snapshot.ok() ? checkSnapshot(snapshot.value(), true) : snapshot.status();
      // The ledger counts a request as completed at its first handler only, so equal totals mean
      // that none was left without one.
      if (held.ok() && counted_->sent() != counted_->completed()) {
        held = Status::error(fmt::format("{} requests were sent but {} handlers ran",
                                         counted_->sent(), counted_->completed()));
      }
      if (!held.ok()) finish(index, held.message());
    }
    // Measured before tearDown, so that the simulator and the phone are in this figure as they are
    // in the warm-up one.
    report.endKiB = residentKiB();
    // With the default margin of 8192 KiB and 100000 KiB after the warm-up, 108192 passes and
    // 108193 fails.
    if (report.failure.empty() && options_.checkMemory && report.warmUpKiB > 0 &&
        report.endKiB > report.warmUpKiB + options_.memoryMarginKiB) {
      finish(index, fmt::format("resident memory grew from {} KiB after the warm-up (step {}) to "
                                "{} KiB at the end, more than the margin of {} KiB",
                                report.warmUpKiB, warmUp, report.endKiB, options_.memoryMarginKiB));
    }
    // Read here because tearDown resets counted_; it is null when setUp stopped before making it.
    report.requestsSent = counted_ ? counted_->sent() : 0;
    report.requestsCompleted = counted_ ? counted_->completed() : 0;
  }
  tearDown();
  report.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  report.passed = report.failure.empty();
  out_ << fmt::format(
      "chaos seed {}: {} steps {} in {:.1f} s; {} requests, {} handlers run; resident memory {} "
      "KiB after the warm-up, {} KiB at the end{}\n",
      options_.seed, report.stepsRun, report.passed ? "passed" : "run",
      report.duration.count() / 1000.0, report.requestsSent, report.requestsCompleted,
      report.warmUpKiB, report.endKiB, options_.checkMemory ? "" : " (not checked)");
  return report;
}

}  // namespace

// Decided at compile time: GCC defines the __SANITIZE_ macros, while Clang answers through
// __has_feature.
bool sanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
}

ChaosReport runChaos(const ChaosOptions& options, std::ostream& out) {
  ChaosRun run(options, out);
  return run.run();
}

}  // namespace kestrava::sim
