// The companion phone's data rules: what it answers to each request and how its data changes.
#include "sim/stand_ins/phone_rules.h"

#include <fmt/format.h>

#include <utility>

#include "core/log.h"
#include "core/protocol_names.h"
#include "core/readings.h"

namespace kestrava::sim {
namespace {

// Answers the watch's requests from the phone's data set and changes that data. As a rule, offline
// and then loggedOut get the first chance to end a request; after them a rule checks the data,
// changes it and fills the PhoneAnswer, with reply as the direct answer and messages for what
// follows. The clock state lives in the employee record and segment state in the segment records,
// while login, meal, internet and the paused segment are members the rules share. Records are
// replaced by changed copies, so a change must be stored before an answer is built from it.
constexpr std::size_t kPageSize = 20;

using Pairs = std::initializer_list<std::pair<std::string, PlistValue>>;

// Without an argument this gives an empty dictionary, which many rules use as the reply when the
// real answer follows as a message.
PlistDictionaryPtr dict(Pairs pairs = {}) {
  return PlistDictionary::make(pairs);
}

// withChanges is a new fixed record: record's entries with changes applied (absent removes).
PlistDictionaryPtr withChanges(const PlistDictionaryPtr& record, Pairs changes) {
  // Works on a copy of the entries, so a record already placed in an answer keeps its old values.
  auto entries = record->entries();
  for (const auto& [key, value] : changes) {
    // freshRecords uses this to drop IsAllButtonsDisabled. Removing a key that is not there has no
    // effect.
    if (value.isAbsent()) {
      entries.erase(key);
    } else {
      entries.insert_or_assign(key, value);
    }
  }
  return PlistDictionary::fromEntries(std::move(entries));
}

std::string stringOf(const PlistDictionaryPtr& d, std::string_view key) {
  // A null dictionary, a missing key and a value that is not a string all come out as an empty
  // string; callers cannot tell them apart.
  if (!d) return {};
  const PlistValue v = d->get(key);
  return v.string() ? *v.string() : std::string();
}

PlistDictionaryPtr alertMessage(Pairs alertSpec) {
  return dict({{names::kAlertMessages, dict(alertSpec)}});
}

// Either mark is enough, because a record from the data set may carry just one of them. Code that
// starts or stops a segment therefore writes both; clearing one alone could leave the segment
// running here.
bool isRunning(const PlistDictionaryPtr& record) {
  return isText(record->get(names::kAction), names::kStarted) ||
         boolReading(record->get(names::kIsSegmentStarted));
}

// Order 1001 with segment 2 is named "1001-2".
std::string segmentName(const PlistDictionaryPtr& record) {
  return fmt::format("{}-{}", stringOf(record, names::kServiceOrderNo),
                     stringOf(record, names::kServiceOrderSegmentNo));
}

// The phone's own wording of what an accepted answer did, by the key the watch sends along.
std::string successMessageFallback(std::string_view key) {
  if (key == "AcceptSuccess") return "The segment was accepted.";
  if (key == "RejectSuccess") return "The segment was rejected.";
  if (key == "CompleteSuccess") return "The segment was completed.";
  if (key == "ReleaseSuccess") return "The segment was released.";
  // The empty result tells segmentAction that the key is unknown and that it has to choose by the
  // action instead.
  return {};
}

// An empty string counts as not set, so loginData passes an absent value for a map key or language
// the data set left blank.
PlistValue optionalText(const std::string& s) {
  return s.empty() ? PlistValue() : PlistValue(s);
}

// True for a stopped segment whose order is still open. It is asked when a meal break ends and
// after a segment action, so that a completed or released segment is not started again.
bool canRestart(const PlistDictionaryPtr& record) {
  return isText(record->get(names::kAction), names::kStopped) &&
         !isText(record->get(names::kServiceOrderStatus), names::kComplete) &&
         !isText(record->get(names::kServiceOrderStatus), names::kRealesed);
}

// The order status decides where a stopped segment ends up: with kComplete its action becomes
// kCompleted, otherwise kStopped, the one action canRestart accepts.
PlistDictionaryPtr stopped(const PlistDictionaryPtr& record) {
  const bool complete = isText(record->get(names::kServiceOrderStatus), names::kComplete);
  return withChanges(record, {{names::kAction, complete ? names::kCompleted : names::kStopped},
                              {names::kIsSegmentStarted, names::kFalse}});
}

}  // namespace

// The flags are read from data_ because data has been moved from by then. Members are initialised
// in the order the class declares them, so data_ has to be declared before loggedIn_ and
// mealStarted_.
PhoneRules::PhoneRules(PhoneDataSet data, std::shared_ptr<const WatchTexts> texts)
    : data_(std::move(data)),
      texts_(std::move(texts)),
      loggedIn_(data_.loggedIn),
      mealStarted_(data_.mealStarted) {}

// ---- The operator's changes ----

PlistDictionaryPtr PhoneRules::logIn() {
  loggedIn_ = true;
  return loginData();
}

// Clears just the login flag: clock, meal break and segments stay as they are and show again after
// the next logIn. The message returned is the same one loggedOut sends when a request arrives
// while logged out.
PlistDictionaryPtr PhoneRules::logOut() {
  loggedIn_ = false;
  return dict({{names::kMethod, names::kResetwatchMethod}, {names::kMsg, text("WatchLogoutMsg")}});
}

// Takes effect through offline, which the rules ask before they change any data.
void PhoneRules::setInternetAvailable(bool available) {
  internet_ = available;
}

bool PhoneRules::internetAvailable() const {
  return internet_;
}

// ---- What the operator sees ----

std::optional<PlistDictionaryPtr> PhoneRules::record(const std::string& serviceOrderNo,
                                                     const std::string& segmentNo) const {
  // Hands out the record as it stands now; a later change stores a new record and leaves this one
  // as it was.
  const auto index = find(serviceOrderNo, segmentNo);
  if (!index) return std::nullopt;
  return data_.segments[*index].record;
}

// Builds the notification without touching the segments: after a deallocation notice the segment
// is still in the phone's list. An unknown segment gives nullopt.
std::optional<PlistDictionaryPtr> PhoneRules::pushPayload(const std::string& serviceOrderNo,
                                                          const std::string& segmentNo,
                                                          bool allocation) const {
  const auto index = find(serviceOrderNo, segmentNo);
  if (!index) return std::nullopt;
  const auto& record = data_.segments[*index].record;
  const std::string job = stringOf(record, names::kJobDescription);
  const std::string alert =
      allocation ? fmt::format("Segment {} was allocated to you: {}", segmentName(record),
                               job.empty() ? "new job" : job)
                 : fmt::format("Segment {} is no longer assigned to you.", segmentName(record));
  auto pd = dict({{names::kEID, data_.employee->get(names::kEmployeeNo)},
                  {names::kCOM, record->get(names::kCompany)},
                  {names::kSC, record->get(names::kServiceCenter)},
                  {names::kSO, record->get(names::kServiceOrderNo)},
                  {names::kSN, record->get(names::kServiceOrderSegmentNo)},
                  {names::kST, record->get(names::kEstimatedStartTime)},
                  {names::kET, record->get(names::kEstimatedEndTime)}});
  // ACT is 0 for an allocation and 1 for a deallocation.
  return dict({{names::kAps, dict({{names::kAlert, alert}})},
               {names::kACT, std::int64_t{allocation ? 0 : 1}},
               {names::kPD, pd}});
}

PhoneStatus PhoneRules::status() const {
  PhoneStatus s;
  s.loggedIn = loggedIn_;
  s.internetAvailable = internet_;
  s.clockedIn = clockedIn();
  s.mealStarted = mealStarted_;
  s.segmentCount = data_.segments.size();
  return s;
}

std::vector<SegmentSummary> PhoneRules::segments() const {
  std::vector<SegmentSummary> list;
  list.reserve(data_.segments.size());
  for (const auto& segment : data_.segments) {
    const auto& r = segment.record;
    // The last field comes from isRunning, so it can be true while the action shown is something
    // other than started.
    list.push_back({stringOf(r, names::kServiceOrderNo), stringOf(r, names::kServiceOrderSegmentNo),
                    stringOf(r, names::kAction), stringOf(r, names::kJobDescription),
                    isRunning(r)});
  }
  return list;
}

// The phone cannot reach its server: the reply says so, and a request whose answer comes as
// a later message gets one the watch understands (an alert titled like its own no-internet
// alert, whose OK takes it home, or an empty order). Nothing changes.
bool PhoneRules::offline(PhoneAnswer& out, Offline followUp) {
  // With internet, out is left untouched and the request goes on; true tells the caller to return
  // at once. The rules ask this before the login, so a phone that is both offline and logged out
  // answers as offline.
  if (internet_) return false;
  out.reply = dict({{names::kNoInternetTitle, text("ATNoInternet")}});
  // The alerts share title, text and buttons and differ in one pair, which ties the alert to the
  // kind of request that failed.
  auto alert = [&](std::string_view key, std::string_view value) {
    return alertMessage({{names::kTitle, text("ATNoInternet")},
                         {names::kMessage, text("AMNoInternet")},
                         {names::kButtons, "1"},
                         {std::string(key), value}});
  };
  switch (followUp) {
    case Offline::kReplyOnly:
      break;
    case Offline::kMenuAlert:
      out.messages.push_back(alert(names::kServiceCall, names::kMenuitems));
      break;
    case Offline::kSegmentAlert:
      out.messages.push_back(alert(names::kAction, names::kJumptohome));
      break;
    case Offline::kTextAlert:
      out.messages.push_back(alert(names::kServiceCall, names::kSetSegmentText));
      break;
    case Offline::kEmptyOrder:
      out.messages.push_back(
          dict({{names::kOrderObj, dict()}, {names::kMsg, text("AMNoInternet")}}));
      break;
  }
  return true;
}

// Logged out on the phone: the watch is sent home with the logged-out text.
bool PhoneRules::loggedOut(PhoneAnswer& out) {
  // On true the caller must return, or it would go on to change data for a logged-out phone.
  if (loggedIn_) return false;
  out.reply = dict();
  out.messages.push_back(
      dict({{names::kMethod, names::kResetwatchMethod}, {names::kMsg, text("WatchLogoutMsg")}}));
  return true;
}

// Does not use loggedOut: a logged-out phone still hands over its settings, marked as not logged
// in, and sends no reset message. The employee record is left out of that reply.
void PhoneRules::config(PhoneAnswer& out) {
  if (offline(out)) return;
  if (!loggedIn_) {
    out.reply = dict({{names::kSettingsObj, data_.settings}, {names::kIsLoggedIn, names::kNo}});
    return;
  }
  out.reply = withChanges(loginData(), {{names::kIsLoggedIn, names::kYes}});
}

// The login data: the employee record with the settings, the meal and button flags and the
// map's key and language. It is the login message; the configuration reply and the fresh
// records below are made from it.
PlistDictionaryPtr PhoneRules::loginData() const {
  // Built from the current members at each call, so call it after any change the answer should
  // show.
  return dict({{names::kEmployeeObj, data_.employee},
               {names::kSettingsObj, data_.settings},
               {names::kIsMealStarted, mealStarted_},
               {names::kIsAllButtonsDisabled, data_.allButtonsDisabled},
               {names::kGoogleApiKey, optionalText(data_.googleApiKey)},
               {names::kGoogleLanguage, optionalText(data_.googleLanguage)}});
}

// The reply to a time-keeping request carries the fresh records: the login data without the
// buttons flag.
PlistDictionaryPtr PhoneRules::freshRecords() const {
  return withChanges(loginData(), {{names::kIsAllButtonsDisabled, PlistValue()}});
}

// Turns unknown actions away, checks internet and login, then acts on the state and replies with
// fresh records. ClockOut, StartMeal and EndMeal merely ask and change nothing; ClockOutYes,
// StartMealYes, EndMealStartTask and EndMealNoTask do the work after checking the state again.
// ClockIn acts without a question.
void PhoneRules::menu(const std::string& menuAction, PhoneAnswer& out) {
  if (menuAction == names::kGetStartedTask) return startedTask(out);
  // The last branch of the chain below takes whatever the earlier ones leave, so it relies on this
  // list: an action added here without a branch of its own would end the meal break. Testing
  // before offline also gives an unknown action the same empty reply in any state.
  const bool known = menuAction == names::kClockIn || menuAction == names::kClockOut ||
                     menuAction == names::kClockOutYes || menuAction == names::kStartMeal ||
                     menuAction == names::kStartMealYes || menuAction == names::kEndMeal ||
                     menuAction == names::kEndMealStartTask || menuAction == names::kEndMealNoTask;
  if (!known) {
    logf("Phone stand-in: no answer for menu action {}", menuAction);
    out.reply = dict();
    return;
  }
  if (offline(out, Offline::kMenuAlert)) return;
  if (loggedOut(out)) return;

  auto notice = [&](std::string_view title, std::string message) {
    out.messages.push_back(alertMessage({{names::kTitle, text(title)},
                                         {names::kMessage, std::move(message)},
                                         {names::kButtons, "1"},
                                         {names::kServiceCall, names::kMenuitems}}));
  };
  auto confirm = [&](std::string_view serviceCall, std::string message) {
    out.messages.push_back(alertMessage({{names::kTitle, text("EventConfirmation")},
                                         {names::kMessage, std::move(message)},
                                         {names::kButtons, "2"},
                                         {names::kServiceCall, serviceCall}}));
  };
  // Reads mealStarted_ when it is called, so the flag has to be set first.
  auto mealState = [&]() { out.messages.push_back(dict({{names::kIsMealStarted, mealStarted_}})); };

  if (menuAction == names::kClockIn) {
    if (clockedIn()) {
      notice("Information", "You are already clocked in.");
    } else {
      setClockedIn(true);
      notice("EventSuccess", "You are clocked in.");
    }
  } else if (menuAction == names::kClockOut) {
    if (!clockedIn()) {
      notice("Information", "You are not clocked in.");
    } else {
      // A meal break takes precedence over a running task: with both, the question mentions just
      // the break.
      confirm(names::kClockOut, mealStarted_     ? "Clock out now? Your meal break ends too."
                                : firstRunning() ? "Clock out now? The task under way is stopped."
                                                 : "Clock out now?");
    }
  } else if (menuAction == names::kClockOutYes) {
    if (!clockedIn()) {
      notice("Information", "You are not clocked in.");
    } else {
      // Clocking out clears the whole working state, so that no segment runs, no break lasts and
      // no paused segment waits while clocked out.
      stopRunningSegments();
      pausedSegment_.reset();
      // Remembered before the flag is cleared, since the watch gets the meal message just when a
      // break really ended.
      const bool endedMeal = mealStarted_;
      mealStarted_ = false;
      setClockedIn(false);
      if (endedMeal) mealState();
      notice("EventSuccess", "You are clocked out.");
    }
  } else if (menuAction == names::kStartMeal) {
    if (!clockedIn()) {
      notice("Information", "Clock in before you start a meal break.");
    } else if (mealStarted_) {
      notice("Information", "Your meal break has already started.");
    } else {
      confirm(names::kStartMeal, "Start your meal break now?");
    }
  } else if (menuAction == names::kStartMealYes) {
    // Checked again because the state may have changed since the question was put, for example by
    // a clock-out. If the break has started, that text is chosen whatever the clock says.
    if (!clockedIn() || mealStarted_) {
      notice("Information", mealStarted_ ? "Your meal break has already started."
                                         : "Clock in before you start a meal break.");
    } else {
      // The task under way pauses for the break; ending the break may resume it.
      pausedSegment_ = firstRunning();
      // Has to follow firstRunning, which would find nothing once the segments are stopped. If
      // several were running, all of them stop but the first alone is remembered for resuming.
      stopRunningSegments();
      mealStarted_ = true;
      mealState();
      notice("EventSuccess", "Your meal break has started.");
    }
  } else if (menuAction == names::kEndMeal) {
    if (!mealStarted_) {
      notice("Information", "No meal break is under way.");
    } else {
      // pausedSegment_ is empty when nothing ran as the break began, or when the paused segment
      // has since been ended, completed or released.
      confirm(names::kEndMeal, pausedSegment_ ? "End your meal break and resume your task?"
                                              : "End your meal break and start a task?");
    }
  } else {  // EndMealStartTask, EndMealNoTask
    if (!mealStarted_) {
      notice("Information", "No meal break is under way.");
    } else {
      mealStarted_ = false;
      std::string message = "Your meal break has ended.";
      // Say segment 1001-2 ran when the break began: it is kStopped now and is started again. Had
      // its order status been kComplete, stopped would have made it kCompleted; canRestart then
      // says no and the plain message stays.
      if (menuAction == names::kEndMealStartTask && pausedSegment_) {
        auto& record = data_.segments[*pausedSegment_].record;
        if (canRestart(record)) {
          record = withChanges(record, {{names::kAction, names::kStarted},
                                        {names::kIsSegmentStarted, names::kTrue}});
          message = fmt::format("Your meal break has ended; segment {} is under way again.",
                                segmentName(record));
        }
      }
      // Forgotten whether or not it was resumed: after EndMealNoTask the segment stays stopped
      // until a start request names it.
      pausedSegment_.reset();
      mealState();
      notice("EventSuccess", std::move(message));
    }
  }
  // Set last so that the records show the change just made. A question or a refusal gets them too,
  // unchanged.
  out.reply = freshRecords();
}

// Sends the running segments. startSegment leaves one running at a time, but a data set may begin
// with more, and then each is listed. With none, the array is empty and a text goes with it.
void PhoneRules::startedTask(PhoneAnswer& out) {
  if (offline(out)) return;
  if (loggedOut(out)) return;
  out.reply = dict();
  std::vector<PlistValue> started;
  for (const auto& segment : data_.segments) {
    if (isRunning(segment.record)) started.emplace_back(segment.record);
  }
  if (started.empty()) {
    out.messages.push_back(dict({{names::kGetStartedTask, PlistArray::make()},
                                 {names::kGetStartedTaskMsg, text("NoStartedTaskMessage")}}));
  } else {
    out.messages.push_back(dict({{names::kGetStartedTask, PlistArray::make(std::move(started))}}));
  }
}

void PhoneRules::page(const PlistValue& pageIndex, PhoneAnswer& out) {
  if (offline(out)) return;
  if (loggedOut(out)) return;
  out.reply = dict();
  const std::int64_t index = integerReading(pageIndex);
  const std::size_t total = data_.segments.size();
  std::vector<PlistValue> records;
  // Pages count from 1. With 45 segments, 45 / 20 is 2, so indexes 1 to 3 pass and page 3 starts
  // at 40 with the last five. With 40 segments page 3 passes too, but the loop adds nothing. The
  // test comes before the multiplication, which a huge index could overflow.
  if (index >= 1 && static_cast<std::uint64_t>(index - 1) <= total / kPageSize) {
    const std::size_t first = static_cast<std::size_t>(index - 1) * kPageSize;
    for (std::size_t i = first; i < total && i < first + kPageSize; ++i) {
      auto record = data_.segments[i].record;
      // The total travels as text on the first record of the page. It goes into a copy, so the
      // stored record stays without it.
      if (i == first) record = withChanges(record, {{names::kTotalRecords, std::to_string(total)}});
      records.emplace_back(record);
    }
  }
  // Page 1 of an empty list is a normal answer; any other empty page is logged. The watch gets an
  // Orders message either way.
  if (records.empty() && !(index == 1 && total == 0)) {
    logf("Phone stand-in: page {} asked for; there is no such page", describe(pageIndex));
  }
  out.messages.push_back(dict({{names::kOrders, PlistArray::make(std::move(records))}}));
}

// ---- Segment start and stop ----

PlistDictionaryPtr PhoneRules::startNotice(std::string_view title, std::string message) {
  return alertMessage({{names::kTitle, text(title)},
                       {names::kMessage, std::move(message)},
                       {names::kButtons, "1"},
                       {names::kServiceCall, names::kStartSegment}});
}

// Ends in one of three ways: a refusal, a question when another segment is running and the start
// is not confirmed, or success. The data changes in the last case alone.
void PhoneRules::startSegment(const PlistDictionaryPtr& asked, bool confirmed, PhoneAnswer& out) {
  if (offline(out, Offline::kSegmentAlert)) return;
  if (loggedOut(out)) return;
  out.reply = dict();
  const auto index = find(asked);
  if (!index) {
    out.messages.push_back(startNotice("Information", "This segment is not assigned to you."));
    return;
  }
  auto& record = data_.segments[*index].record;
  // The first reason that applies is the one shown: clock, meal break and settings come before the
  // state of the segment itself. A confirmed start is held to the same checks.
  std::string refusal;
  if (!clockedIn()) {
    refusal = "Clock in before you start work on a segment.";
  } else if (mealStarted_) {
    refusal = "End your meal break before you start work on a segment.";
  } else if (!canActivateSegments()) {
    refusal = "Segments cannot be started from the watch.";
  } else if (isText(record->get(names::kAction), names::kRejected)) {
    refusal = "A rejected segment cannot be started.";
  } else if (isText(record->get(names::kServiceOrderStatus), names::kComplete) ||
             isText(record->get(names::kServiceOrderStatus), names::kRealesed)) {
    refusal = "This segment is closed and cannot be started.";
  }
  if (!refusal.empty()) {
    out.messages.push_back(startNotice("Information", std::move(refusal)));
    return;
  }
  // A segment that is already running is left as it is and answered with success, without a
  // question about any other.
  if (!isRunning(record)) {
    const auto other = firstRunning();
    if (other && !confirmed) {
      out.messages.push_back(alertMessage(
          {{names::kTitle, text("EventConfirmation")},
           {names::kMessage, fmt::format("Segment {} is under way. Stop it and start this one?",
                                         segmentName(data_.segments[*other].record))},
           {names::kButtons, "2"},
           {names::kServiceCall, names::kStartSegment},
           {names::kIsSegmentRunning, "-1"}}));
      return;
    }
    // Stops whatever else runs before this one starts. record is a reference into the list and
    // stays valid, because stopRunningSegments swaps records inside the segments without adding or
    // removing any.
    stopRunningSegments();
    record = withChanges(
        record, {{names::kAction, names::kStarted}, {names::kIsSegmentStarted, names::kTrue}});
  }
  out.messages.push_back(dict({{names::kStartSegment, names::kSuccess}}));
}

void PhoneRules::endSegment(const PlistDictionaryPtr& asked, PhoneAnswer& out) {
  if (offline(out, Offline::kSegmentAlert)) return;
  if (loggedOut(out)) return;
  out.reply = dict();
  const auto index = find(asked);
  if (!index) {
    out.messages.push_back(startNotice("Information", "This segment is not assigned to you."));
    return;
  }
  auto& record = data_.segments[*index].record;
  if (isRunning(record)) {
    record = stopped(record);
  } else if (!isText(record->get(names::kAction), names::kStopped) &&
             !isText(record->get(names::kAction), names::kCompleted)) {
    // Already stopped is success; anything else is a stop the phone cannot make.
    out.messages.push_back(startNotice("Information", "This segment is not under way."));
    return;
  }
  // During a meal break the paused segment is stopped and can still be ended here; forgetting it
  // keeps EndMealStartTask from starting it again.
  if (pausedSegment_ == index) pausedSegment_.reset();
  out.messages.push_back(dict({{names::kEndSegment, names::kSuccess}}));
}

// ---- Accept, reject, complete, release ----

void PhoneRules::segmentAction(const std::string& action, const PlistDictionaryPtr& request,
                               PhoneAnswer& out) {
  // The watch's detail screen applies "Accepted" and "Rejected" answers whatever their title,
  // so a refusal of those takes the watch home to fresh data instead; a refusal of a complete
  // or release is titled "Information", which the watch shows without applying it.
  const bool acceptOrReject = action == names::kAccepted || action == names::kRejected;
  // A release is stored as kUnactioned with the order status telling it apart, and the answer
  // names that same action.
  const std::string answerAction = action == names::kReleased ? names::kUnactioned : action;
  if (offline(out, Offline::kSegmentAlert)) return;
  if (loggedOut(out)) return;
  out.reply = dict();
  // Adds the notice and leaves the record alone; the callers return right after it.
  auto refuse = [&](std::string message) {
    out.messages.push_back(alertMessage(
        {{names::kTitle, text("Information")},
         {names::kMessage, std::move(message)},
         {names::kButtons, "1"},
         {names::kAction, acceptOrReject ? std::string(names::kJumptohome) : answerAction}}));
  };

  const auto index = find(request->get(names::kSODict).dictionary());
  if (!index) return refuse("This segment is not assigned to you.");
  auto& record = data_.segments[*index].record;
  // Taken before record is replaced, so the checks and the new status rest on the values the
  // request met.
  const PlistValue current = record->get(names::kAction);
  const PlistValue orderStatus = record->get(names::kServiceOrderStatus);
  const bool closed = isText(orderStatus, names::kComplete);
  const bool released = isText(orderStatus, names::kRealesed);

  if (action == names::kAccepted) {
    // Accepting twice is allowed and succeeds again, and a rejected segment may still be accepted.
    // A started or stopped one is refused.
    if (!(isText(current, names::kUnactioned) || isText(current, names::kRejected) ||
          isText(current, names::kAccepted))) {
      return refuse("This segment changed on the phone; here is its latest state.");
    }
    // Accepting a released segment puts its order back to kDispatched. Otherwise the old status is
    // written back; if there was none, the absent value makes withChanges leave the key out.
    record = withChanges(record, {{names::kAction, names::kAccepted},
                                  {names::kServiceOrderStatus,
                                   released ? PlistValue(names::kDispatched) : orderStatus}});
  } else if (action == names::kRejected) {
    // isRunning is asked as well, since a segment can be accepted by its action and still carry
    // the started mark.
    if (!(isText(current, names::kUnactioned) || isText(current, names::kAccepted) ||
          isText(current, names::kRejected)) ||
        isRunning(record)) {
      return refuse("This segment changed on the phone; here is its latest state.");
    }
    record = withChanges(record, {{names::kAction, names::kRejected}});
  } else if (action == names::kCompleted) {
    if (isText(current, names::kRejected)) return refuse("A rejected segment cannot be completed.");
    if (closed) return refuse("This segment is already complete.");
    // A running segment may be completed directly, so the started mark is cleared in the same
    // step.
    record = withChanges(record, {{names::kAction, names::kCompleted},
                                  {names::kServiceOrderStatus, names::kComplete},
                                  {names::kIsSegmentStarted, names::kFalse}});
  } else {  // Released
    if (isText(current, names::kRejected)) return refuse("A rejected segment cannot be released.");
    if (closed) return refuse("A complete segment cannot be released.");
    if (released) return refuse("This segment has already been released.");
    // With its action back at kUnactioned the segment can be accepted again; until then the status
    // kRealesed blocks a second release and a start.
    record = withChanges(record, {{names::kAction, names::kUnactioned},
                                  {names::kServiceOrderStatus, names::kRealesed},
                                  {names::kIsSegmentStarted, names::kFalse}});
  }
  // A segment paused for the meal break and now completed or released cannot be restarted, so it
  // is forgotten.
  if (pausedSegment_ == index && !canRestart(record)) pausedSegment_.reset();

  const std::string key = stringOf(request, names::kSuccessMessage);
  // A known key gives the looked-up text if there is one, else the fixed wording. An unknown or
  // missing key gives the fixed wording for the action, without a lookup.
  std::string message = successMessageFallback(key);
  if (message.empty()) {
    message = successMessageFallback(action == names::kAccepted    ? "AcceptSuccess"
                                     : action == names::kRejected  ? "RejectSuccess"
                                     : action == names::kCompleted ? "CompleteSuccess"
                                                                   : "ReleaseSuccess");
  } else if (std::string own = text(key); own != key) {
    message = std::move(own);
  }
  out.messages.push_back(alertMessage({{names::kTitle, text("EventSuccess")},
                                       {names::kMessage, std::move(message)},
                                       {names::kButtons, "1"},
                                       {names::kAction, answerAction}}));
}

// ---- Push orders and segment texts ----

void PhoneRules::fetchOrder(const PlistDictionaryPtr& pushRecord, PhoneAnswer& out) {
  if (offline(out, Offline::kEmptyOrder)) return;
  if (loggedOut(out)) return;
  out.reply = dict();
  std::optional<std::size_t> index;
  // A missing push record is treated like an unknown segment: both get an empty order with a text.
  if (pushRecord) {
    index = find(stringOf(pushRecord, names::kServiceOrderNo),
                 stringOf(pushRecord, names::kServiceOrderSegmentNo));
  }
  if (!index) {
    out.messages.push_back(dict(
        {{names::kOrderObj, dict()}, {names::kMsg, "This segment is no longer assigned to you."}}));
    return;
  }
  out.messages.push_back(dict({{names::kOrderObj, data_.segments[*index].record}}));
}

// The texts travel with the segment's identity, which the watch sends back untouched on save.
PlistDictionaryPtr PhoneRules::textsRecord(std::size_t index) const {
  const auto& segment = data_.segments[index];
  // The segment number goes out under kSegmentNo, not kServiceOrderSegmentNo, and both text rules
  // look the segment up by that key.
  return withChanges(segment.texts,
                     {{names::kServiceOrderNo, segment.record->get(names::kServiceOrderNo)},
                      {names::kSegmentNo, segment.record->get(names::kServiceOrderSegmentNo)}});
}

void PhoneRules::segmentTexts(const PlistDictionaryPtr& asked, PhoneAnswer& out) {
  if (offline(out)) return;
  if (loggedOut(out)) return;
  out.reply = dict();
  const auto index =
      asked ? find(stringOf(asked, names::kServiceOrderNo), stringOf(asked, names::kSegmentNo))
            : std::nullopt;
  if (!index) {
    // For an unknown segment the watch gets the empty reply and no message; the log line is the
    // one trace of it.
    logf("Phone stand-in: segment texts asked for an unknown segment {}",
         describe(PlistValue(asked)));
    return;
  }
  out.messages.push_back(
      dict({{names::kGetSegmentSuccess, "1"}, {names::kResponse, textsRecord(*index)}}));
}

void PhoneRules::saveSegmentTexts(const PlistDictionaryPtr& given, PhoneAnswer& out) {
  if (offline(out, Offline::kTextAlert)) return;
  if (loggedOut(out)) return;
  out.reply = dict();
  auto answer = [&](std::string_view title, std::string message) {
    out.messages.push_back(alertMessage({{names::kTitle, text(title)},
                                         {names::kMessage, std::move(message)},
                                         {names::kButtons, "1"},
                                         {names::kServiceCall, names::kSetSegmentText}}));
  };
  const auto index =
      given ? find(stringOf(given, names::kServiceOrderNo), stringOf(given, names::kSegmentNo))
            : std::nullopt;
  if (!index) return answer("Information", "The text could not be saved: unknown segment.");
  // Works on a copy that is stored after the loop. If the cause text is a number, the rule returns
  // before that, and a complaint text already put into the copy is dropped with it: a save takes
  // effect whole or not at all.
  auto texts = data_.segments[*index].texts->entries();
  for (auto key : kSegmentTextKeys) {
    const PlistValue value = given->get(key);
    // A text left out of the request keeps its stored value, while an empty string overwrites it.
    // Other keys, such as the segment's identity, are not read by this loop.
    if (value.isAbsent()) continue;
    if (!value.isString()) {
      return answer("Information",
                    fmt::format("The text could not be saved: {} is not a text.", key));
    }
    texts.insert_or_assign(std::string(key), value);
  }
  data_.segments[*index].texts = PlistDictionary::fromEntries(std::move(texts));
  answer("EventSuccess", "The segment text was saved.");
}

// ---- Data helpers ----

std::string PhoneRules::text(std::string_view key) const {
  // Without a text source the key itself is returned. segmentAction compares the result with the
  // key to learn that no text was found.
  return texts_ ? texts_->text(key) : std::string(key);
}

bool PhoneRules::clockedIn() const {
  // Kept in the employee record, so the login data and the fresh records carry it to the watch
  // without a field of their own.
  return boolReading(data_.employee->get(names::kIsClockedIn));
}
void PhoneRules::setClockedIn(bool in) {
  data_.employee =
      withChanges(data_.employee, {{names::kIsClockedIn, in ? names::kTrue : names::kFalse}});
}
bool PhoneRules::canActivateSegments() const {
  const PlistValue v = data_.settings->get(names::kCanActivateSegment);
  // Two values of the setting allow a start from the watch; anything else, a missing setting
  // included, forbids it.
  return isText(v, "1") || isText(v, "2");
}

std::optional<std::size_t> PhoneRules::find(const std::string& serviceOrderNo,
                                            const std::string& segmentNo) const {
  // stringOf turns a missing order number into an empty string; refusing it here keeps a request
  // without an identity from matching a record.
  if (serviceOrderNo.empty()) return std::nullopt;
  // pausedSegment_ holds an index found this way across requests, which works because no rule here
  // adds, removes or reorders segments.
  for (std::size_t i = 0; i < data_.segments.size(); ++i) {
    const auto& r = data_.segments[i].record;
    if (isText(r->get(names::kServiceOrderNo), serviceOrderNo) &&
        isText(r->get(names::kServiceOrderSegmentNo), segmentNo)) {
      return i;
    }
  }
  return std::nullopt;
}
std::optional<std::size_t> PhoneRules::find(const PlistDictionaryPtr& record) const {
  // Requests may come without the dictionary a rule expects; that counts as a segment the phone
  // does not have.
  if (!record) return std::nullopt;
  return find(stringOf(record, names::kServiceOrderNo),
              stringOf(record, names::kServiceOrderSegmentNo));
}

std::optional<std::size_t> PhoneRules::firstRunning() const {
  for (std::size_t i = 0; i < data_.segments.size(); ++i) {
    if (isRunning(data_.segments[i].record)) return i;
  }
  return std::nullopt;
}

void PhoneRules::stopRunningSegments() {
  // Goes through the whole list, as a data set may begin with several running. A caller that wants
  // to remember a running segment has to look it up first.
  for (auto& segment : data_.segments) {
    if (isRunning(segment.record)) segment.record = stopped(segment.record);
  }
}
}  // namespace kestrava::sim
