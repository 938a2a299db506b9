// The companion-phone stand-in: request answers, the phone's data rules and operator actions.
#include "sim/stand_ins/phone_stand_in.h"

#include <fmt/format.h>

#include <functional>
#include <utility>

#include "core/log.h"
#include "core/mutex.h"
#include "core/protocol_names.h"
#include "core/readings.h"
#include "core/serial_task_runner.h"
#include "core/status.h"
#include "core/thread_annotations.h"

namespace kestrava::sim {
namespace {

// Plays the phone's side of the watch link: it takes a request, works out a reply and follow-up
// messages from a data set held in memory, and hands both to the peer. PhoneStandIn is a thin
// front; its Impl holds the state, so a request still running can outlive the front. A request
// passes the link conditions in handle, then answer picks one method by the keys present, and that
// method fills an Outgoing while holding the data lock. Operator actions that send something take
// the same route through run, without a reply. Records are fixed, so a change puts a new record in
// the old one's place.
constexpr std::size_t kPageSize = 20;

using Pairs = std::initializer_list<std::pair<std::string, PlistValue>>;

// Called with no pairs it gives an empty dictionary, which serves as the plain "received" reply
// throughout.
PlistDictionaryPtr dict(Pairs pairs = {}) {
  return PlistDictionary::make(pairs);
}

// withChanges is a new fixed record: record's entries with changes applied (absent removes).
PlistDictionaryPtr withChanges(const PlistDictionaryPtr& record, Pairs changes) {
  // Works on a copy of the entries, so whoever already holds record keeps seeing its earlier
  // state.
  auto entries = record->entries();
  for (const auto& [key, value] : changes) {
    // An absent value is the request to remove: {A: 1, B: 2} with changes {A: absent, C: 3}
    // becomes {B: 2, C: 3}. Removing a key that isn't there does nothing.
    if (value.isAbsent()) {
      entries.erase(key);
    } else {
      entries.insert_or_assign(key, value);
    }
  }
  return PlistDictionary::fromEntries(std::move(entries));
}

// Gives an empty string for a null dictionary, a missing key and a value that is not a string
// alike, so callers test for empty instead of checking each case.
std::string stringOf(const PlistDictionaryPtr& d, std::string_view key) {
  if (!d) return {};
  // The value is kept in a local because string() is read through a pointer, which must stay valid
  // until the text has been copied out.
  const PlistValue v = d->get(key);
  return v.string() ? *v.string() : std::string();
}

// Wraps the alert's fields one level down, under the alert key. The fields that tell the watch
// what the alert belongs to go inside with the title and message, not beside them.
PlistDictionaryPtr alertMessage(Pairs alertSpec) {
  return dict({{names::kAlertMessages, dict(alertSpec)}});
}

// Either sign is enough: the action text or the started flag. Code that stops a segment therefore
// has to change both, or the segment still counts as running.
bool isRunning(const PlistDictionaryPtr& record) {
  return isText(record->get(names::kAction), names::kStarted) ||
         boolReading(record->get(names::kIsSegmentStarted));
}

// Order "1001" with segment "10" reads "1001-10". A missing part leaves its side of the dash
// empty.
std::string segmentName(const PlistDictionaryPtr& record) {
  return fmt::format("{}-{}", stringOf(record, names::kServiceOrderNo),
                     stringOf(record, names::kServiceOrderSegmentNo));
}

// The phone's own wording of what an accepted answer did, by the key the watch sends along.
std::string successMessageFallback(std::string_view key) {
  // An unknown key gives an empty string, which segmentAction takes as the sign to choose the
  // wording by the action instead.
  if (key == "AcceptSuccess") return "The segment was accepted.";
  if (key == "RejectSuccess") return "The segment was rejected.";
  if (key == "CompleteSuccess") return "The segment was completed.";
  if (key == "ReleaseSuccess") return "The segment was released.";
  return {};
}

}  // namespace

// Has to be owned by a shared_ptr, as the PhoneStandIn constructor arranges: handle calls
// weak_from_this for delayed answers, and without a shared owner that pointer would be empty and
// each delayed answer would be dropped.
class PhoneStandIn::Impl : public std::enable_shared_from_this<Impl> {
 public:
  // Exactly one of the two runners is set. The test for ownLinkRunner_ reads the member
  // linkRunner_, not the parameter, which has been moved from by then; this relies on linkRunner_
  // being declared before ownLinkRunner_.
  Impl(PhonePeer& peer, PhoneDataSet data, std::shared_ptr<const WatchTexts> texts,
       std::shared_ptr<TaskRunner> linkRunner)
      : peer_(peer),
        data_(std::move(data)),
        texts_(std::move(texts)),
        linkRunner_(std::move(linkRunner)),
        ownLinkRunner_(linkRunner_ ? nullptr
                                   : std::make_unique<SerialTaskRunner>(
                                         "phone link", SerialTaskRunner::kLater)) {}

  // What one request or action leads to: the reply (when there is a request) and the messages
  // that follow it, in order.
  struct Outgoing {
    // May stay null: run then sends an empty dictionary, so a request that gets this far has a
    // reply even when its method set none.
    PlistDictionaryPtr reply;
    // Sent after the reply, in the order they were added, so a method that adds two decides which
    // one the watch sees first.
    std::vector<PlistDictionaryPtr> messages;
  };

  // run computes under the data lock and delivers in the order of computation: the send lock
  // is taken before the data lock is let go, so two answers never overtake each other.
  void run(const std::function<void(Outgoing&)>& compute, const PhoneResponder* responder,
           std::function<void()> extra = {}) EXCLUDES(mu_, sendMu_) {
    // The lock covers the whole computation, so a method sees and changes the state as one step,
    // and no other request can slip in between its checks and its changes.
    MutexLock data(mu_);
    Outgoing out;
    compute(out);
    // Taking sendMu_ while mu_ is still held fixes the order. Were mu_ released first, a second
    // answer computed later could reach sendMu_ sooner, and the watch would end up with the older
    // state.
    MutexLock send(sendMu_);
    data.unlock();
    // A null responder marks an operator action, which has nobody waiting for a reply. The reply
    // goes ahead of the messages because they are its continuation.
    if (responder) responder->reply(out.reply ? out.reply : dict());
    for (const auto& message : out.messages) peer_.sendMessageToWatch(message);
    // Runs under sendMu_ too, so a change of reachability reaches the peer in the same order as
    // the messages around it.
    if (extra) extra();
  }

  // handle answers a request as the link's conditions say: at once, later, or never.
  void handle(const PlistDictionaryPtr& request, const PhoneResponder& responder)
      EXCLUDES(mu_, sendMu_) {
    // These are copied out under one short lock. The observer and the answer then run without it,
    // which they need, since answerNow takes mu_ itself.
    LinkDecision decision;
    std::uint64_t generation = 0;
    PhoneStandIn::LinkObserver observer;
    {
      MutexLock lock(mu_);
      // Each request uses up one draw, also when the result is a plain answer.
      decision = draws_.next();
      // Remembers which stretch of being in range the request belongs to; answerLate compares it
      // when the delay is over.
      generation = linkGeneration_;
      observer = linkObserver_;
    }
    if (decision.plain()) return answerNow(request, responder);
    if (observer) {
      // Guarded so that a failing observer does not cost the watch its answer. It hears of delayed
      // and unanswered requests, not of plain ones.
      runGuarded("Phone stand-in: the link observer", [&] { observer(request, decision); });
    }
    if (decision.unanswered) {
      logf("Phone stand-in: a request ({}) is left unanswered, as the link's conditions say",
           request ? fmt::format("{}", fmt::join(request->keys(), ", ")) : "empty");
      // The responder is dropped without a call, and nothing in the data changes, as if the
      // request had not arrived.
      return;
    }
    // Holds the state weakly: the task may sit in a runner this object owns, and a strong pointer
    // there would make the two keep each other alive. The request and responder are copied because
    // the caller's references end before the delay does.
    auto late = [weak = weak_from_this(), request, responder, generation] {
      if (auto self = weak.lock()) self->answerLate(request, responder, generation);
    };
    // Has to come before the posting, since the phone's own runner is created without being
    // started.
    startLinkRunner();
    linkRunner().postAfter(decision.delay, std::move(late));
  }

  // answerLate answers a delayed request, unless the stand-in was detached or the phone went out
  // of range meanwhile: the watch has given up on it then, and the phone never got it.
  void answerLate(const PlistDictionaryPtr& request, const PhoneResponder& responder,
                  std::uint64_t generation) EXCLUDES(mu_, sendMu_) {
    {
      MutexLock lock(mu_);
      // Going out of range and coming back still loses the answer. A request drawn at generation 0
      // is held; the phone leaves range (generation 1) and returns (still 1); 0 differs from 1, so
      // nothing is sent.
      if (detached_ || linkGeneration_ != generation) return;
    }
    // The answer is worked out now, not when the request came, so it reflects changes made during
    // the delay.
    answerNow(request, responder);
  }

  // The common end of both paths, at once and delayed. It does not draw from the link conditions
  // again.
  void answerNow(const PlistDictionaryPtr& request, const PhoneResponder& responder)
      EXCLUDES(mu_, sendMu_) {
    run(
        [&](Outgoing& out) REQUIRES(mu_) {
          // Only memory can run out here; the watch still gets its one (empty) reply.
          const std::string where =
              fmt::format("Phone stand-in: request {}", describe(PlistValue(request)));
          // A null request is treated as an empty one. It matches no key in answer and gets the
          // empty reply.
          if (!runGuarded(where,
                          [&]() REQUIRES(mu_) { answer(request ? request : dict(), out); })) {
            // Throws away whatever was filled in before the failure, so the watch doesn't receive
            // half of an answer. run turns the null reply into an empty dictionary.
            out = Outgoing{};
          }
        },
        &responder);
  }

  // ---- Operator actions ----

  void sendLogin() {
    // Also usable when already logged in: the message then simply brings the watch the current
    // login data again.
    run(
        [&](Outgoing& out) REQUIRES(mu_) {
          loggedIn_ = true;
          out.messages.push_back(loginData());
        },
        nullptr);
  }

  // Changes only the login flag. Clock, meal and segments stay as they are, so a later login
  // message carries the same state on.
  void logOut() {
    run(
        [&](Outgoing& out) REQUIRES(mu_) {
          loggedIn_ = false;
          out.messages.push_back(dict(
              {{names::kMethod, names::kResetwatchMethod}, {names::kMsg, text("WatchLogoutMsg")}}));
        },
        nullptr);
  }

  void sendMessages(std::vector<PlistDictionaryPtr> messages) {
    // No state is read here, yet the messages go through run so that they queue up in order with
    // answers being computed at the same time.
    run([&](Outgoing& out) { out.messages = std::move(messages); }, nullptr);
  }

  // Sends nothing. The watch notices at its next request, when offline reads the flag.
  void setInternetAvailable(bool available) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    internet_ = available;
  }

  // Flips and reads under one lock, so the value returned is the one this call set, even with
  // another toggle running.
  bool toggleInternet() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    internet_ = !internet_;
    return internet_;
  }

  void setReachable(bool reachable) {
    // The state changes in the computation and the peer is told in the extra step, after mu_ is
    // released but still in sending order.
    run([&](Outgoing&) REQUIRES(mu_) { markReachable(reachable); }, nullptr,
        [&] { peer_.setReachable(reachable); });
  }

  // markReachable keeps whether the phone is in range; going out of range loses the answers
  // still delayed (their generation ends).
  void markReachable(bool reachable) REQUIRES(mu_) {
    // Counts only the step from in range to out of range. Repeating setReachable(false) leaves the
    // count alone.
    if (reachable_ && !reachable) ++linkGeneration_;
    reachable_ = reachable;
  }

  // ---- Link conditions ----

  void setLinkConditions(const LinkConditions& conditions) {
    run(
        [&](Outgoing&) REQUIRES(mu_) {
          // New conditions start a new series of draws. Answers already delayed keep the delay
          // they were given, unless the line below takes the phone out of range and so drops them.
          draws_ = LinkDraws(conditions);
          markReachable(!conditions.outOfRange);
        },
        nullptr, [&] { peer_.setReachable(!conditions.outOfRange); });
  }

  LinkConditions linkConditions() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    LinkConditions conditions = draws_.conditions();
    // Range is kept in reachable_ alone, because setReachable can change it later. After
    // conditions with outOfRange set and then setReachable(true), this reports false, although the
    // draws still hold the old value.
    conditions.outOfRange = !reachable_;
    return conditions;
  }

  // Counts from the next request on; a request already past handle's lock uses the observer it
  // copied.
  void setLinkObserver(PhoneStandIn::LinkObserver observer) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    linkObserver_ = std::move(observer);
  }

  // detach drops the answers still delayed; once it returns none is being sent.
  void detach() EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      // Set before the runner is stopped, so an answer whose turn comes meanwhile finds the flag
      // and gives up.
      detached_ = true;
    }
    // Called without mu_, because an answer under way needs that lock to finish. A runner passed
    // in from outside is left running, as others may use it; for its tasks the flag does the work.
    if (ownLinkRunner_) ownLinkRunner_->stop();
  }

  // Hands out the shared record itself. Later changes replace the stored one, so the caller keeps
  // a picture of this moment and must ask again for a newer one.
  std::optional<PlistDictionaryPtr> record(const std::string& serviceOrderNo,
                                           const std::string& segmentNo) const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    const auto index = find(serviceOrderNo, segmentNo);
    if (!index) return std::nullopt;
    return data_.segments[*index].record;
  }

  // Builds the payload without sending it or changing the data: a deallocation payload leaves the
  // segment in the list. An unknown segment gives nullopt.
  std::optional<PlistDictionaryPtr> pushPayload(const std::string& serviceOrderNo,
                                                const std::string& segmentNo, bool allocation) const
      EXCLUDES(mu_) {
    MutexLock lock(mu_);
    const auto index = find(serviceOrderNo, segmentNo);
    if (!index) return std::nullopt;
    const auto& record = data_.segments[*index].record;
    const std::string job = stringOf(record, names::kJobDescription);
    // For segment "1001-10" without a job description the allocation text ends in "allocated to
    // you: new job".
    const std::string alert =
        allocation ? fmt::format("Segment {} was allocated to you: {}", segmentName(record),
                                 job.empty() ? "new job" : job)
                   : fmt::format("Segment {} is no longer assigned to you.", segmentName(record));
    // The identity and times are passed on as the record holds them, with no conversion to another
    // type.
    auto pd = dict({{names::kEID, data_.employee->get(names::kEmployeeNo)},
                    {names::kCOM, record->get(names::kCompany)},
                    {names::kSC, record->get(names::kServiceCenter)},
                    {names::kSO, record->get(names::kServiceOrderNo)},
                    {names::kSN, record->get(names::kServiceOrderSegmentNo)},
                    {names::kST, record->get(names::kEstimatedStartTime)},
                    {names::kET, record->get(names::kEstimatedEndTime)}});
    // The action code is 0 for an allocation and 1 for a deallocation, as a number, not a text.
    return dict({{names::kAps, dict({{names::kAlert, alert}})},
                 {names::kACT, std::int64_t{allocation ? 0 : 1}},
                 {names::kPD, pd}});
  }

  // All values are read under one lock, so they belong to the same moment.
  PhoneStatus status() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    PhoneStatus s;
    s.loggedIn = loggedIn_;
    s.internetAvailable = internet_;
    s.reachable = reachable_;
    s.clockedIn = clockedIn();
    s.mealStarted = mealStarted_;
    s.segmentCount = data_.segments.size();
    return s;
  }

  // Keeps the order of the data set. The running mark comes from isRunning, so it can be true
  // while the action text shown beside it is not the started one.
  std::vector<SegmentSummary> segments() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    std::vector<SegmentSummary> list;
    list.reserve(data_.segments.size());
    for (const auto& segment : data_.segments) {
      const auto& r = segment.record;
      list.push_back({stringOf(r, names::kServiceOrderNo),
                      stringOf(r, names::kServiceOrderSegmentNo), stringOf(r, names::kAction),
                      stringOf(r, names::kJobDescription), isRunning(r)});
    }
    return list;
  }

 private:
  // ---- Requests (all below run under mu_) ----

  void answer(const PlistDictionaryPtr& request, Outgoing& out) REQUIRES(mu_) {
    // The checks below run in order and the first match wins, so their order decides for a request
    // that carries several of these keys. Each branch returns, which keeps it to one answer per
    // request.
    const PlistValue menuAction = request->get(names::kMenuAction);
    const PlistValue serviceCall = request->get(names::kServiceCall);
    const PlistValue action = request->get(names::kAction);

    if (hasKey(request, names::kGetConfig)) return config(out);
    if (menuAction.isString()) return menu(*menuAction.string(), out);
    // This form is the watch's consent to stop the segment under way, hence confirmed. It carries
    // the segment under another key than the first attempt below, which may still lead to a
    // question.
    if (isText(request->get(names::kSegmentTaskAction), names::kStartSegment)) {
      return startSegment(request->get(names::kSODict).dictionary(), /*confirmed=*/true, out);
    }
    if (hasKey(request, names::kStartSegment)) {
      return startSegment(request->get(names::kStartSegment).dictionary(), false, out);
    }
    if (hasKey(request, names::kEndSegment))
      return endSegment(request->get(names::kEndSegment).dictionary(), out);
    if (isText(serviceCall, names::kGetServiceOrders))
      return page(request->get(names::kPageIndex), out);
    if (isText(serviceCall, names::kGetSegmentText)) {
      return segmentTexts(request->get(names::kData).dictionary(), out);
    }
    if (isText(serviceCall, names::kSetSegmentText)) {
      return saveSegmentTexts(request->get(names::kData).dictionary(), out);
    }
    // The four actions share one method because their refusals and success messages have the same
    // shape; only the change to the record differs.
    if (isText(action, names::kAccepted) || isText(action, names::kRejected) ||
        isText(action, names::kCompleted) || isText(action, names::kReleased)) {
      return segmentAction(*action.string(), request, out);
    }
    if (hasKey(request, names::kGetServiceOrder)) {
      return fetchOrder(request->get(names::kGetServiceOrder).dictionary(), out);
    }
    logf("Phone stand-in: no answer for request {}", describe(PlistValue(request)));
    // An unknown request still gets an empty reply, so the watch isn't left waiting for one.
    out.reply = dict();
  }

  // What follows a reply that reports no internet, by what the request waited for.
  enum class Offline { kReplyOnly, kMenuAlert, kSegmentAlert, kTextAlert, kEmptyOrder };

  // The phone cannot reach its server: the reply says so, and a request whose answer comes as
  // a later message gets one the watch understands (an alert titled like its own no-internet
  // alert, whose OK takes it home, or an empty order). Nothing changes.
  bool offline(Outgoing& out, Offline followUp = Offline::kReplyOnly) REQUIRES(mu_) {
    // Returns true when it has filled in the whole answer, and the caller must then return at
    // once. Callers ask before changing anything, which is what keeps the data untouched while
    // offline.
    if (internet_) return false;
    out.reply = dict({{names::kNoInternetTitle, text("ATNoInternet")}});
    // The last field varies: it names the action or service call the alert answers, so the watch
    // can match it to the request it is waiting on.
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
        // A request for an order waits for an order message, not an alert, so it gets an order
        // without entries and the reason as text.
        out.messages.push_back(
            dict({{names::kOrderObj, dict()}, {names::kMsg, text("AMNoInternet")}}));
        break;
    }
    return true;
  }

  // Logged out on the phone: the watch is sent home with the logged-out text.
  bool loggedOut(Outgoing& out) REQUIRES(mu_) {
    // Used like offline: true means the answer is complete. Callers ask offline first, so a phone
    // that is both offline and logged out reports the missing internet.
    if (loggedIn_) return false;
    out.reply = dict();
    out.messages.push_back(
        dict({{names::kMethod, names::kResetwatchMethod}, {names::kMsg, text("WatchLogoutMsg")}}));
    return true;
  }

  void config(Outgoing& out) REQUIRES(mu_) {
    if (offline(out)) return;
    // Being logged out is a normal answer here, so loggedOut is not used: the watch gets the
    // settings and a "no", and is not sent home by a reset message.
    if (!loggedIn_) {
      out.reply = dict({{names::kSettingsObj, data_.settings}, {names::kIsLoggedIn, names::kNo}});
      return;
    }
    out.reply = withChanges(loginData(), {{names::kIsLoggedIn, names::kYes}});
  }

  // The login data: the employee record with the settings, the meal and button flags and the
  // map's key and language. It is the login message; the configuration reply and the fresh
  // records below are made from it.
  PlistDictionaryPtr loginData() const REQUIRES(mu_) {
    // Read afresh at each call, so it shows the clock and meal state of the moment. An empty map
    // key or language goes in as an absent value, not as an empty text.
    return dict({{names::kEmployeeObj, data_.employee},
                 {names::kSettingsObj, data_.settings},
                 {names::kIsMealStarted, mealStarted_},
                 {names::kIsAllButtonsDisabled, data_.allButtonsDisabled},
                 {names::kGoogleApiKey, optionalText(data_.googleApiKey)},
                 {names::kGoogleLanguage, optionalText(data_.googleLanguage)}});
  }

  // The reply to a time-keeping request carries the fresh records: the login data without the
  // buttons flag.
  PlistDictionaryPtr freshRecords() const REQUIRES(mu_) {
    // The empty PlistValue is absent, which makes withChanges remove the flag.
    return withChanges(loginData(), {{names::kIsAllButtonsDisabled, PlistValue()}});
  }

  // Clocking out, starting a meal and ending one take two requests: the first only asks, and the
  // watch's answer comes back as a separate action that makes the change. Both check the state,
  // because it may have changed between the two.
  void menu(const std::string& menuAction, Outgoing& out) REQUIRES(mu_) {
    if (menuAction == names::kGetStartedTask) return startedTask(out);
    const bool known = menuAction == names::kClockIn || menuAction == names::kClockOut ||
                       menuAction == names::kClockOutYes || menuAction == names::kStartMeal ||
                       menuAction == names::kStartMealYes || menuAction == names::kEndMeal ||
                       menuAction == names::kEndMealStartTask ||
                       menuAction == names::kEndMealNoTask;
    // Tested before offline, so an unknown action gets the same empty reply whether or not there
    // is internet.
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
    // Reads mealStarted_ when it is called, so it has to follow the assignment it reports.
    auto mealState = [&]() REQUIRES(mu_) {
      out.messages.push_back(dict({{names::kIsMealStarted, mealStarted_}}));
    };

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
        // The strongest consequence is named first: a meal under way, then a running task, then
        // the plain question.
        confirm(names::kClockOut, mealStarted_     ? "Clock out now? Your meal break ends too."
                                  : firstRunning() ? "Clock out now? The task under way is stopped."
                                                   : "Clock out now?");
      }
    } else if (menuAction == names::kClockOutYes) {
      if (!clockedIn()) {
        notice("Information", "You are not clocked in.");
      } else {
        stopRunningSegments();
        pausedSegment_.reset();
        // Remembered before the flag is cleared, so the watch is told of the meal's end only if
        // there was one.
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
      if (!clockedIn() || mealStarted_) {
        notice("Information", mealStarted_ ? "Your meal break has already started."
                                           : "Clock in before you start a meal break.");
      } else {
        // The task under way pauses for the break; ending the break may resume it.
        pausedSegment_ = firstRunning();
        stopRunningSegments();
        mealStarted_ = true;
        mealState();
        notice("EventSuccess", "Your meal break has started.");
      }
    } else if (menuAction == names::kEndMeal) {
      if (!mealStarted_) {
        notice("Information", "No meal break is under way.");
      } else {
        // Without a paused segment there is nothing to resume, so the question offers starting a
        // task instead.
        confirm(names::kEndMeal, pausedSegment_ ? "End your meal break and resume your task?"
                                                : "End your meal break and start a task?");
      }
    } else {  // EndMealStartTask, EndMealNoTask
      if (!mealStarted_) {
        notice("Information", "No meal break is under way.");
      } else {
        mealStarted_ = false;
        std::string message = "Your meal break has ended.";
        // Needs both the wish to start and a paused segment. Otherwise the meal just ends, with
        // the plain message.
        if (menuAction == names::kEndMealStartTask && pausedSegment_) {
          auto& record = data_.segments[*pausedSegment_].record;
          // The segment may have changed during the break, for example by being completed. It is
          // then left as it is and the plain message stands.
          if (canRestart(record)) {
            record = withChanges(record, {{names::kAction, names::kStarted},
                                          {names::kIsSegmentStarted, names::kTrue}});
            message = fmt::format("Your meal break has ended; segment {} is under way again.",
                                  segmentName(record));
          }
        }
        // Cleared whether or not the task was resumed, so a later break cannot bring back a
        // segment from this one.
        pausedSegment_.reset();
        mealState();
        notice("EventSuccess", std::move(message));
      }
    }
    // Built last, so the records include the changes made above. run still sends it ahead of the
    // messages already added.
    out.reply = freshRecords();
  }

  // The list goes out as a message, not in the reply, which only confirms receipt.
  void startedTask(Outgoing& out) REQUIRES(mu_) {
    if (offline(out)) return;
    if (loggedOut(out)) return;
    out.reply = dict();
    std::vector<PlistValue> started;
    for (const auto& segment : data_.segments) {
      if (isRunning(segment.record)) started.emplace_back(segment.record);
    }
    // With nothing running the watch gets an empty list together with a text to show in its place.
    if (started.empty()) {
      out.messages.push_back(dict({{names::kGetStartedTask, PlistArray::make()},
                                   {names::kGetStartedTaskMsg, text("NoStartedTaskMessage")}}));
    } else {
      out.messages.push_back(
          dict({{names::kGetStartedTask, PlistArray::make(std::move(started))}}));
    }
  }

  void page(const PlistValue& pageIndex, Outgoing& out) REQUIRES(mu_) {
    if (offline(out)) return;
    if (loggedOut(out)) return;
    out.reply = dict();
    // Pages count from 1. With 45 segments, page 3 starts at entry 40 and holds five records.
    const std::int64_t index = integerReading(pageIndex);
    const std::size_t total = data_.segments.size();
    std::vector<PlistValue> records;
    // The test for index >= 1 comes first, so the subtraction cannot turn negative before the
    // cast. The upper bound is checked before multiplying, so a huge page number can't overflow.
    // With 40 segments page 3 passes (2 <= 2), but the loop finds nothing and the page is empty.
    if (index >= 1 && static_cast<std::uint64_t>(index - 1) <= total / kPageSize) {
      const std::size_t first = static_cast<std::size_t>(index - 1) * kPageSize;
      for (std::size_t i = first; i < total && i < first + kPageSize; ++i) {
        auto record = data_.segments[i].record;
        // The total travels in the first record of each page, as text. It goes into a changed
        // copy, so the stored record doesn't pick it up.
        if (i == first)
          record = withChanges(record, {{names::kTotalRecords, std::to_string(total)}});
        records.emplace_back(record);
      }
    }
    // Page 1 of an empty data set is a proper answer and isn't logged. In all cases the watch
    // still gets a list, if an empty one.
    if (records.empty() && !(index == 1 && total == 0)) {
      logf("Phone stand-in: page {} asked for; there is no such page", describe(pageIndex));
    }
    out.messages.push_back(dict({{names::kOrders, PlistArray::make(std::move(records))}}));
  }

  // ---- Segment start and stop ----

  PlistDictionaryPtr startNotice(std::string_view title, std::string message) REQUIRES(mu_) {
    // Used by starting and stopping alike: both refusals carry the start-segment call as the thing
    // they answer.
    return alertMessage({{names::kTitle, text(title)},
                         {names::kMessage, std::move(message)},
                         {names::kButtons, "1"},
                         {names::kServiceCall, names::kStartSegment}});
  }

  // Ends in one of three messages: a refusal, a question about the segment under way, or success.
  void startSegment(const PlistDictionaryPtr& asked, bool confirmed, Outgoing& out) REQUIRES(mu_) {
    if (offline(out, Offline::kSegmentAlert)) return;
    if (loggedOut(out)) return;
    out.reply = dict();
    const auto index = find(asked);
    if (!index) {
      out.messages.push_back(startNotice("Information", "This segment is not assigned to you."));
      return;
    }
    // A reference into the data set, so assigning to it below is what stores the change.
    auto& record = data_.segments[*index].record;
    std::string refusal;
    // The first reason that applies is the one shown. A user who is clocked out during no meal
    // hears about the clock even if the segment is also closed.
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
    // A segment already running skips the change and is reported as a success, so a repeated start
    // does no harm.
    if (!isRunning(record)) {
      // Must be another segment, since this one was just found not to be running.
      const auto other = firstRunning();
      // Nothing is changed before the question is answered; the confirmed request comes back
      // through this method and passes all checks again.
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
      // Comes before this record is marked as started, or it would be stopped along with the
      // others.
      stopRunningSegments();
      record = withChanges(
          record, {{names::kAction, names::kStarted}, {names::kIsSegmentStarted, names::kTrue}});
    }
    out.messages.push_back(dict({{names::kStartSegment, names::kSuccess}}));
  }

  void endSegment(const PlistDictionaryPtr& asked, Outgoing& out) REQUIRES(mu_) {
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
      // The stored state may become completed instead of stopped, depending on the order's status;
      // stopped decides.
      record = stopped(record);
    } else if (!isText(record->get(names::kAction), names::kStopped) &&
               !isText(record->get(names::kAction), names::kCompleted)) {
      // Already stopped is success; anything else is a stop the phone cannot make.
      out.messages.push_back(startNotice("Information", "This segment is not under way."));
      return;
    }
    // A segment paused by a meal is already stopped, so ending it during the break succeeds above
    // and only this line has an effect: the end of the meal will no longer resume it.
    if (pausedSegment_ == index) pausedSegment_.reset();
    out.messages.push_back(dict({{names::kEndSegment, names::kSuccess}}));
  }

  // ---- Accept, reject, complete, release ----

  void segmentAction(const std::string& action, const PlistDictionaryPtr& request, Outgoing& out)
      REQUIRES(mu_) {
    // The watch's detail screen applies "Accepted" and "Rejected" answers whatever their title,
    // so a refusal of those takes the watch home to fresh data instead; a refusal of a complete
    // or release is titled "Information", which the watch shows without applying it.
    const bool acceptOrReject = action == names::kAccepted || action == names::kRejected;
    // A release puts the segment back to unactioned, so the answer names that state and not the
    // request's own action.
    const std::string answerAction = action == names::kReleased ? names::kUnactioned : action;
    if (offline(out, Offline::kSegmentAlert)) return;
    if (loggedOut(out)) return;
    out.reply = dict();
    auto refuse = [&](std::string message) {
      out.messages.push_back(alertMessage(
          {{names::kTitle, text("Information")},
           {names::kMessage, std::move(message)},
           {names::kButtons, "1"},
           {names::kAction, acceptOrReject ? std::string(names::kJumptohome) : answerAction}}));
    };

    // An unreadable or missing segment and an unknown one lead to the same refusal.
    const auto index = find(request->get(names::kSODict).dictionary());
    if (!index) return refuse("This segment is not assigned to you.");
    auto& record = data_.segments[*index].record;
    const PlistValue current = record->get(names::kAction);
    const PlistValue orderStatus = record->get(names::kServiceOrderStatus);
    const bool closed = isText(orderStatus, names::kComplete);
    const bool released = isText(orderStatus, names::kRealesed);

    if (action == names::kAccepted) {
      // Accepting an accepted segment is allowed, so a repeated request succeeds. Started, stopped
      // and completed ones are refused.
      if (!(isText(current, names::kUnactioned) || isText(current, names::kRejected) ||
            isText(current, names::kAccepted))) {
        return refuse("This segment changed on the phone; here is its latest state.");
      }
      // A released order goes back to dispatched. Left as released, it would be accepted and yet
      // refused by startSegment as closed.
      record = withChanges(record, {{names::kAction, names::kAccepted},
                                    {names::kServiceOrderStatus,
                                     released ? PlistValue(names::kDispatched) : orderStatus}});
    } else if (action == names::kRejected) {
      // The running test is separate because a record can say accepted while its started flag is
      // set; such a segment may not be rejected.
      if (!(isText(current, names::kUnactioned) || isText(current, names::kAccepted) ||
            isText(current, names::kRejected)) ||
          isRunning(record)) {
        return refuse("This segment changed on the phone; here is its latest state.");
      }
      record = withChanges(record, {{names::kAction, names::kRejected}});
    } else if (action == names::kCompleted) {
      if (isText(current, names::kRejected))
        return refuse("A rejected segment cannot be completed.");
      if (closed) return refuse("This segment is already complete.");
      // A running segment may be completed directly. The flag is cleared with the action, or
      // isRunning would still report it as under way.
      record = withChanges(record, {{names::kAction, names::kCompleted},
                                    {names::kServiceOrderStatus, names::kComplete},
                                    {names::kIsSegmentStarted, names::kFalse}});
    } else {  // Released
      if (isText(current, names::kRejected))
        return refuse("A rejected segment cannot be released.");
      if (closed) return refuse("A complete segment cannot be released.");
      if (released) return refuse("This segment has already been released.");
      // The action returns to unactioned while the order status keeps the trace of the release,
      // which is how a second release is recognised.
      record = withChanges(record, {{names::kAction, names::kUnactioned},
                                    {names::kServiceOrderStatus, names::kRealesed},
                                    {names::kIsSegmentStarted, names::kFalse}});
    }
    // Checked after the change: completing a paused segment makes it impossible to restart, so the
    // end of the meal must not try.
    if (pausedSegment_ == index && !canRestart(record)) pausedSegment_.reset();

    const std::string key = stringOf(request, names::kSuccessMessage);
    // A known key gets the phone's wording, which text(key) replaces if it returns something other
    // than the key. "AcceptSuccess" without texts comes back unchanged, so "The segment was
    // accepted." stays. An unknown or missing key is not looked up; the action decides.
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

  void fetchOrder(const PlistDictionaryPtr& pushRecord, Outgoing& out) REQUIRES(mu_) {
    if (offline(out, Offline::kEmptyOrder)) return;
    if (loggedOut(out)) return;
    out.reply = dict();
    std::optional<std::size_t> index;
    // A request without a push record counts as an unknown segment and gets the empty order below.
    if (pushRecord) {
      index = find(stringOf(pushRecord, names::kServiceOrderNo),
                   stringOf(pushRecord, names::kServiceOrderSegmentNo));
    }
    if (!index) {
      out.messages.push_back(dict({{names::kOrderObj, dict()},
                                   {names::kMsg, "This segment is no longer assigned to you."}}));
      return;
    }
    out.messages.push_back(dict({{names::kOrderObj, data_.segments[*index].record}}));
  }

  // The texts travel with the segment's identity, which the watch sends back untouched on save.
  PlistDictionaryPtr textsRecord(std::size_t index) const REQUIRES(mu_) {
    const auto& segment = data_.segments[index];
    // The segment number is stored here under a different key than in the record itself.
    // segmentTexts and saveSegmentTexts therefore read that key, and not the one find(record)
    // uses.
    return withChanges(segment.texts,
                       {{names::kServiceOrderNo, segment.record->get(names::kServiceOrderNo)},
                        {names::kSegmentNo, segment.record->get(names::kServiceOrderSegmentNo)}});
  }

  void segmentTexts(const PlistDictionaryPtr& asked, Outgoing& out) REQUIRES(mu_) {
    if (offline(out)) return;
    if (loggedOut(out)) return;
    out.reply = dict();
    const auto index =
        asked ? find(stringOf(asked, names::kServiceOrderNo), stringOf(asked, names::kSegmentNo))
              : std::nullopt;
    // An unknown segment gets the empty reply and no message after it; the log holds the reason.
    if (!index) {
      logf("Phone stand-in: segment texts asked for an unknown segment {}",
           describe(PlistValue(asked)));
      return;
    }
    out.messages.push_back(
        dict({{names::kGetSegmentSuccess, "1"}, {names::kResponse, textsRecord(*index)}}));
  }

  void saveSegmentTexts(const PlistDictionaryPtr& given, Outgoing& out) REQUIRES(mu_) {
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
    // Edits a copy, stored only after all keys have passed. If the second text is of the wrong
    // type, the first is not saved either.
    auto texts = data_.segments[*index].texts->entries();
    // Takes over the listed text keys and nothing else, so the identity the watch sends back
    // doesn't end up among the stored texts.
    for (auto key : kSegmentTextKeys) {
      const PlistValue value = given->get(key);
      // A text that was not sent keeps its old value; an empty one that was sent replaces it.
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

  // ---- The link's runner ----

  TaskRunner& linkRunner() { return linkRunner_ ? *linkRunner_ : *ownLinkRunner_; }
  // Does nothing for a runner passed in, whose owner starts it. The phone's own is started when an
  // answer has to be delayed.
  void startLinkRunner() {
    if (ownLinkRunner_) ownLinkRunner_->start();
  }

  // ---- Data helpers ----

  // text reads only texts_, which never changes and locks for itself: it needs no mu_.
  std::string text(std::string_view key) const {
    // Without texts the key itself is shown.
    return texts_ ? texts_->text(key) : std::string(key);
  }

  static PlistValue optionalText(const std::string& s) {
    return s.empty() ? PlistValue() : PlistValue(s);
  }

  // The clock state lives in the employee record and has no flag of its own, so login data and
  // fresh records carry it without further work.
  bool clockedIn() const REQUIRES(mu_) {
    return boolReading(data_.employee->get(names::kIsClockedIn));
  }
  void setClockedIn(bool in) REQUIRES(mu_) {
    // Replaces the whole record, so login data already handed out for sending keeps the earlier
    // clock state.
    data_.employee =
        withChanges(data_.employee, {{names::kIsClockedIn, in ? names::kTrue : names::kFalse}});
  }
  bool canActivateSegments() const REQUIRES(mu_) {
    // Only the texts "1" and "2" allow it; a missing setting means no.
    const PlistValue v = data_.settings->get(names::kCanActivateSegment);
    return isText(v, "1") || isText(v, "2");
  }
  static bool canRestart(const PlistDictionaryPtr& record) {
    // Narrower than startSegment's checks: only a segment that was stopped, and whose order is
    // still open, may resume by itself.
    return isText(record->get(names::kAction), names::kStopped) &&
           !isText(record->get(names::kServiceOrderStatus), names::kComplete) &&
           !isText(record->get(names::kServiceOrderStatus), names::kRealesed);
  }

  std::optional<std::size_t> find(const std::string& serviceOrderNo,
                                  const std::string& segmentNo) const REQUIRES(mu_) {
    // stringOf gives an empty text for a missing number, so without this a request lacking one
    // could match a record whose number is empty.
    if (serviceOrderNo.empty()) return std::nullopt;
    // Looks through the list in order; if two records share both numbers, the first is found.
    for (std::size_t i = 0; i < data_.segments.size(); ++i) {
      const auto& r = data_.segments[i].record;
      if (isText(r->get(names::kServiceOrderNo), serviceOrderNo) &&
          isText(r->get(names::kServiceOrderSegmentNo), segmentNo)) {
        return i;
      }
    }
    return std::nullopt;
  }
  std::optional<std::size_t> find(const PlistDictionaryPtr& record) const REQUIRES(mu_) {
    // Lets callers pass on whatever the request held and treat a null record as a segment that was
    // not found.
    if (!record) return std::nullopt;
    return find(stringOf(record, names::kServiceOrderNo),
                stringOf(record, names::kServiceOrderSegmentNo));
  }

  // The first in data set order, not the one started first.
  std::optional<std::size_t> firstRunning() const REQUIRES(mu_) {
    for (std::size_t i = 0; i < data_.segments.size(); ++i) {
      if (isRunning(data_.segments[i].record)) return i;
    }
    return std::nullopt;
  }

  static PlistDictionaryPtr stopped(const PlistDictionaryPtr& record) {
    // A segment running on a complete order ends as completed. Marking it stopped would lose that
    // its work was finished.
    const bool complete = isText(record->get(names::kServiceOrderStatus), names::kComplete);
    return withChanges(record, {{names::kAction, complete ? names::kCompleted : names::kStopped},
                                {names::kIsSegmentStarted, names::kFalse}});
  }

  // Changes records in place and leaves the others alone, so the positions held elsewhere stay
  // valid.
  void stopRunningSegments() REQUIRES(mu_) {
    for (auto& segment : data_.segments) {
      if (isRunning(segment.record)) segment.record = stopped(segment.record);
    }
  }

  // Not owned: the peer has to outlive this state, which uses it for each message.
  PhonePeer& peer_;
  // Mutable so that the const queries can lock it.
  mutable Mutex mu_;
  Mutex sendMu_ ACQUIRED_AFTER(mu_);  // keeps deliveries in the order they were computed
  // Segments are replaced one by one but never added or removed here, so an index from find or
  // firstRunning stays valid for the life of the object.
  PhoneDataSet data_ GUARDED_BY(mu_);
  const std::shared_ptr<const WatchTexts> texts_;
  // Starts from data_, and members are initialised in the order they are declared, so this and the
  // next field must stay below data_.
  bool loggedIn_ GUARDED_BY(mu_) = data_.loggedIn;
  bool mealStarted_ GUARDED_BY(mu_) = data_.mealStarted;
  bool internet_ GUARDED_BY(mu_) = true;
  // Changed through markReachable, which also counts the losses of range.
  bool reachable_ GUARDED_BY(mu_) = true;
  // The segment a meal break paused, resumed by "EndMealStartTask".
  std::optional<std::size_t> pausedSegment_ GUARDED_BY(mu_);

  // The link: the draws of the conditions in force, and a count of the times the phone went out
  // of range, which tells a delayed answer that its request was lost meanwhile.
  LinkDraws draws_ GUARDED_BY(mu_);
  std::uint64_t linkGeneration_ GUARDED_BY(mu_) = 0;
  PhoneStandIn::LinkObserver linkObserver_ GUARDED_BY(mu_);
  // Once set it stays set; a detached state is not taken back into use.
  bool detached_ GUARDED_BY(mu_) = false;
  // Null when the phone uses its own runner.
  const std::shared_ptr<TaskRunner> linkRunner_;
  // Last: it stops, and its delayed answers go, before the state above.
  const std::unique_ptr<SerialTaskRunner> ownLinkRunner_;
};

// The handler is set in the body, once impl_ exists, because a request may come in as soon as the
// peer has it.
PhoneStandIn::PhoneStandIn(PhonePeer& peer, PhoneDataSet data,
                           std::shared_ptr<const WatchTexts> texts,
                           std::shared_ptr<TaskRunner> linkRunner)
    : peer_(peer),
      impl_(
          std::make_shared<Impl>(peer, std::move(data), std::move(texts), std::move(linkRunner))) {
  // The handler holds the state, not this object, so a request in flight outlives detaching.
  peer_.setRequestHandler([impl = impl_](PlistDictionaryPtr request, PhoneResponder responder) {
    impl->handle(request, responder);
  });
}

PhoneStandIn::~PhoneStandIn() {
  // The handler goes first, so that no new request is delayed after detach has dropped the waiting
  // ones. It also gives up the peer's share of the state.
  peer_.setRequestHandler({});
  impl_->detach();
}

// Takes the same path as a request from the peer, so the link's conditions apply here as well.
void PhoneStandIn::handleRequest(PlistDictionaryPtr request, PhoneResponder responder) {
  impl_->handle(request, responder);
}

void PhoneStandIn::sendLogin() {
  impl_->sendLogin();
}
void PhoneStandIn::logOut() {
  impl_->logOut();
}

// An empty text is passed as an absent value, so the message does not carry an empty text.
void PhoneStandIn::resetWatch(const std::string& msg) {
  impl_->sendMessages(
      {PlistDictionary::make({{names::kMethod, names::kResetwatchMethod},
                              {names::kMsg, msg.empty() ? PlistValue() : PlistValue(msg)}})});
}

void PhoneStandIn::restartWatch() {
  impl_->sendMessages({PlistDictionary::make({{names::kMethod, names::kRestartWatch}})});
}

void PhoneStandIn::setInternetAvailable(bool available) {
  impl_->setInternetAvailable(available);
}
bool PhoneStandIn::toggleInternet() {
  return impl_->toggleInternet();
}
void PhoneStandIn::setReachable(bool reachable) {
  impl_->setReachable(reachable);
}
void PhoneStandIn::setLinkConditions(const LinkConditions& conditions) {
  impl_->setLinkConditions(conditions);
}
LinkConditions PhoneStandIn::linkConditions() const {
  return impl_->linkConditions();
}
void PhoneStandIn::setLinkObserver(LinkObserver observer) {
  impl_->setLinkObserver(std::move(observer));
}

// A null message is ignored, so nothing reaches the watch.
void PhoneStandIn::sendMessage(PlistDictionaryPtr message) {
  if (!message) return;
  impl_->sendMessages({std::move(message)});
}

// Returns the payload for the caller to deliver; nothing goes over the link from here.
std::optional<PlistDictionaryPtr> PhoneStandIn::pushAllocationPayload(
    const std::string& serviceOrderNo, const std::string& segmentNo) const {
  return impl_->pushPayload(serviceOrderNo, segmentNo, true);
}

std::optional<PlistDictionaryPtr> PhoneStandIn::pushDeallocationPayload(
    const std::string& serviceOrderNo, const std::string& segmentNo) const {
  return impl_->pushPayload(serviceOrderNo, segmentNo, false);
}

PhoneStatus PhoneStandIn::status() const {
  return impl_->status();
}
std::vector<SegmentSummary> PhoneStandIn::segments() const {
  return impl_->segments();
}
std::optional<PlistDictionaryPtr> PhoneStandIn::record(const std::string& serviceOrderNo,
                                                       const std::string& segmentNo) const {
  return impl_->record(serviceOrderNo, segmentNo);
}

}  // namespace kestrava::sim
