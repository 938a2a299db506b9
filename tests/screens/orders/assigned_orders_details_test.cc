// The order detail screen and its actions end to end: the button rule, the detail text and
// menu, the four taps with their confirmations and requests, and the phone's answers applied to
// the record, the cached page and the screen once per tap.
#include "screens/orders/assigned_orders_details.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "core/event_center.h"
#include "core/log.h"
#include "core/readings.h"
#include "core/testing/capturing_log_sink.h"
#include "tests/screens/orders/orders_watch.h"

namespace kestrava {
namespace {

using test_support::employee;
using test_support::loginConfig;
using test_support::OrdersWatch;
using test_support::page;
using test_support::segment;
using test_support::StandInScreen;
using test_support::text;

// Opens the detail screen from the list or with a pushed record, taps a button and then plays the
// phone's part. A tap stores its record as tempdict and sets isupdated to false; the matching
// answer sets it to true and, on success, writes to both the screen's record and the cached page
// in soarray. Start and stop are answered by an outcome message, the other actions by an alert
// that carries an Action. The order is therefore tap, answer, check, and a test that skips the tap
// has to set that state itself.
PlistDictionaryPtr alertMessage(PlistDictionary::Entries alert) {
  return PlistDictionary::make({{"AlertMessages", PlistDictionary::fromEntries(std::move(alert))}});
}

// Builds the phone's answer to a start or stop, keyed by the request it answers:
// outcome("EndSegment", "Success") gives one entry, EndSegment with the value Success.
PlistDictionaryPtr outcome(std::string_view key, std::string_view value) {
  return PlistDictionary::make({{std::string(key), std::string(value)}});
}

// Reads the screen, its button entries, its record and the cached page through separate helpers,
// so a test can tell which of them an answer changed.
class OrderDetails : public OrdersWatch {
 protected:
  // look describes a button as "hidden" or "<title> <r,g,b>".
  std::string look(std::string_view name) const {
    const auto b = topObject(name);
    if (b.hidden) return "hidden";
    // A button without a colour reads as -1,-1,-1, which matches none of the expected looks.
    const Color c = b.backgroundColor.value_or(Color{-1, -1, -1});
    return fmt::format("{} {},{},{}", b.title, c.red, c.green, c.blue);
  }
  std::string entry(std::string_view name) const {
    // A missing entry gives (none) and an empty one gives a pair of quotes. The button rule
    // produces both, so they must not be merged.
    const PlistValue v = details()->buttonsdict()->get(name);
    return v.isAbsent() ? "(none)" : "\"" + *v.string() + "\"";
  }
  PlistValue cached(std::size_t i, std::string_view key) const {
    // The index is the row's place in the cached page, counted from 0. This is the state's copy of
    // the record, which the list is drawn from.
    return state_->soarray()->at(i).dictionary()->get(key);
  }
  PlistValue record(std::string_view key) const { return details()->dict()->get(key); }
};

// These are written in the form look() returns, title and then red, green and blue, so one
// comparison covers visibility, wording and colour.
const std::string kStart = "«Start» 252,170,21";
const std::string kStop = "«Stop» 88,88,90";
const std::string kAccept = "«Accept» 177,212,94";
const std::string kReject = "«Reject» 31,31,31";
const std::string kRelease = "«Release» 237,27,36";
const std::string kComplete = "«Complete» 109,147,70";

TEST_F(OrderDetails, ButtonsFollowTheActionTheSettingsAndWhetherWorkIsUnderWay) {
  // Button1 as the settings allow it: {allowed and not started, allowed and started}.
  struct Row {
    PlistValue action;
    std::string button2, button3, button4;
    // The entries are compared through entry(), quotes included, so "\"\"" means an entry holding
    // empty text and "(none)" means no entry.
    std::string entry2, entry3;
    // Says whether the action alone permits Button1; the setting can still hide it.
    bool button1Shown;
  } rows[] = {
      {"Unactioned", kAccept, kReject, kRelease, "\"«Accept»\"", "\"«Reject»\"", true},
      {"Accepted", "hidden", kReject, kRelease, "\"\"", "\"«Reject»\"", true},
      {"Rejected", kAccept, "hidden", "hidden", "\"«Accept»\"", "\"\"", false},
      {"Started", "hidden", "hidden", kRelease, "\"\"", "\"\"", true},
      {"Stopped", "hidden", "hidden", kRelease, "\"\"", "\"\"", true},
      {"Completed", "hidden", "hidden", kRelease, "\"\"", "\"\"", true},
      {"Released", "hidden", "hidden", kRelease, "\"\"", "\"\"", true},
      // Any other action: Accept and Reject keep what they showed (the layout's), no entries.
      {"Paused", kAccept, kReject, kRelease, "(none)", "(none)", true},
      {PlistValue(), kAccept, kReject, kRelease, "(none)", "(none)", true},
  };
  // The texts "1" and "2" allow starting; "0" and a missing setting do not.
  const struct {
    PlistValue canActivate;
    bool allows;
  } settings[] = {{"1", true}, {"2", true}, {"0", false}, {PlistValue(), false}};

  openList();
  showPage(page({segment("1", "1")}, "1"));
  // Nine actions, four settings and two started flags make 72 screens, each opened afresh.
  for (const auto& row : rows) {
    for (const auto& setting : settings) {
      for (const char* started : {"false", "true"}) {
        SCOPED_TRACE(fmt::format("Action {}, CanActivateSegment {}, IsSegmentStarted {}",
                                 describe(row.action), describe(setting.canActivate), started));
        // The setting has to be in place before the push, because the new screen takes it into
        // account when it first draws.
        state_->setSettingsdict(
            PlistDictionary::make({{"CanActivateSegment", setting.canActivate}}));
        onMain([&] {
          host_->pushController(*host_->topScreen(), "AssignedOrderDetails",
                                segment("1", "1", row.action, {{"IsSegmentStarted", started}}));
        });
        const bool shown = row.button1Shown && setting.allows;
        const bool isStarted = std::string_view(started) == "true";
        // Start or Stop depends on IsSegmentStarted and not on the action: a record with action
        // Started but the flag "false" still shows Start.
        EXPECT_EQ(look("Button1"), !shown ? "hidden" : isStarted ? kStop : kStart);
        EXPECT_EQ(look("Button2"), row.button2);
        EXPECT_EQ(look("Button3"), row.button3);
        EXPECT_EQ(look("Button4"), row.button4);
        // A hidden Button1 leaves two different traces. Rejected writes an empty entry whatever
        // the setting, while an action that permits the button under a setting of "0" writes none
        // at all.
        EXPECT_EQ(entry("Button1"), !shown      ? (row.button1Shown ? "(none)" : "\"\"")
                                    : isStarted ? "\"«Stop»\""
                                                : "\"«Start»\"");
        EXPECT_EQ(entry("Button2"), row.entry2);
        EXPECT_EQ(entry("Button3"), row.entry3);
        EXPECT_EQ(entry("Button4"), "\"«Release»\"") << "set even while hidden";
        // Without this the next screen would be pushed on top of this one instead of on the list.
        goBack();
      }
    }
  }
}

TEST_F(OrderDetails, AReleasedOrderOffersCompleteAndThePhonesFlagDisablesEveryButton) {
  auto config = loginConfig();
  auto disabled = config->mutableCopy();
  disabled->set("isAllButtonsDisabled", "true");
  // The status is matched as spelled here, and a release answer leaves the same spelling in the
  // record, so the text must stay the same in both places. With it Button4 completes the order
  // instead of releasing it.
  openDetails(segment("1", "1", "Accepted", {{"ServiceOrderStatus", "Realesed"}}), disabled);
  EXPECT_EQ(look("Button4"), kComplete);
  EXPECT_EQ(entry("Button4"), "\"«Complete»\"");
  for (const char* name : {"Button1", "Button2", "Button3", "Button4"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(topObject(name).enabled);
    EXPECT_EQ(topObject(name).alpha, 0.5);
  }
  EXPECT_FALSE(host_->tapButton("Button4").ok());

  // A login that clears the flag enables them at the next redraw.
  phoneSends(config);
  // The login message alone is not relied on to repaint the buttons, so the redraw is asked for by
  // hand, on the main thread.
  onMain([&] { details()->willActivate(); });
  EXPECT_TRUE(topObject("Button4").enabled);
  EXPECT_EQ(topObject("Button4").alpha, 1.0);
}

TEST_F(OrderDetails, ShowsTheDetailTextAndAMenuToTheWorksiteAndTheSegmentTexts) {
  // The two screens the menu opens keep the context they were given.
  standIn("WorksiteMapView");
  standIn("WK_SegmentText");
  const auto record = segment("4711", "2", "Accepted");
  openDetails(record);
  // The first line joins the order and segment numbers, 4711 and 2. The promised date follows its
  // label with no space between them.
  EXPECT_EQ(plainText(topObject("DataLabel").runs),
            "4711-2\n15-Mar-2024 | 14:05 To 15-Mar-2024 | 16:30\nAccepted\n«PromisedDate»20-Mar-"
            "2024\nPump overhaul\nXR-200\nAcme Mills\n1 Main St, Tulsa, OK");
  const auto menu = rows("Menutable");
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(topObject("Menutable").rows.at(0).rowType, "MenuTableRowController");
  // These are the text keys of the two titles. The identifiers of the screens the rows open are
  // listed separately below, because Worksite and WorkSite differ in case.
  const char* keys[] = {"Worksite", "SegmentText"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(menu[i].object("DataLabel")->runs,
              (StyledText{{text(keys[i]), 13, palette::kWhite}}));
    EXPECT_EQ(menu[i].object("ActionBackground")->backgroundColor, palette::kOrange);
  }

  // Taken before the first tap, while the detail screen is still on top.
  const PlistDictionaryPtr own = details()->dict();
  const char* opened[] = {"WorkSite", "SegmentText"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(opened[i]);
    tapRow("Menutable", i);
    EXPECT_EQ(screens().back(), opened[i]);
    auto standIn = host_->screenAs<StandInScreen>(host_->stackSize() - 1);
    ASSERT_NE(standIn, nullptr);
    // Compares the pointers, so an equal copy of the record would not pass.
    EXPECT_EQ(standIn->context.dictionary(), own) << "the screen's own record";
    goBack();
  }
}

TEST_F(OrderDetails, StartingNeedsAClockInAndSendsTheRecordStraightToThePhone) {
  openDetails(segment("1", "1", "Accepted"), loginConfig(/*isClockedIn=*/"false"));
  // Set to true first so that the tap's reset to false can be seen.
  state_->setIsupdated(true);
  tapButton("Button1");
  EXPECT_TRUE(newRequests().empty()) << "nothing is sent while clocked out";
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->title, text("ClockinHeader"));
  EXPECT_EQ(alert()->message, text("SegmentClockInMessage"));
  EXPECT_EQ(alert()->buttons, (std::vector<std::string>{"OK"}));
  // The tap is noted as pending even though the missing clock-in kept it from being sent.
  EXPECT_EQ(state_->tempdict(), details()->dict());
  EXPECT_FALSE(state_->isupdated());
  tapAlert(0);
  EXPECT_TRUE(newRequests().empty());

  state_->setEmpdict(employee("true"));
  tapButton("Button1");
  auto sent = newRequests();
  ASSERT_EQ(sent.size(), 1u) << test_support::describeRequests(sent);
  // The whole record goes under the StartSegment key, with no confirmation alert before it.
  EXPECT_EQ(*sent[0], *PlistDictionary::make({{"StartSegment", details()->dict()}}));
  ScopedLogCapture log;
  reply(PlistDictionary::make({{"Received", "yes"}}));
  EXPECT_TRUE(log.sink().contains("Received")) << "the reply is only logged";
  EXPECT_EQ(look("Button1"), kStart) << "the outcome comes as its own message";

  // This message, not the reply, moves the record and the cached page to Started and turns the
  // button into Stop.
  phoneSends(outcome("StartSegment", "Success"));
  EXPECT_TRUE(isText(record("Action"), "Started"));
  EXPECT_TRUE(isText(record("IsSegmentStarted"), "true"));
  EXPECT_TRUE(isText(cached(0, "Action"), "Started"));
  EXPECT_EQ(look("Button1"), kStop);

  // Stopping needs no clock-in.
  state_->setEmpdict(employee("false"));
  tapButton("Button1");
  sent = newRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(*sent[0], *PlistDictionary::make({{"EndSegment", details()->dict()}}));
  // The request gets fail() in place of a reply, and the outcome message is applied all the same.
  fail();
  phoneSends(outcome("EndSegment", "Success"));
  EXPECT_TRUE(isText(record("Action"), "Stopped"));
  EXPECT_TRUE(isText(cached(0, "IsSegmentStarted"), "false"));
  EXPECT_EQ(look("Button1"), kStart);
}

TEST_F(OrderDetails, EachConfirmationCarriesSixEntriesAndYesSendsItAsTheRequest) {
  const struct {
    const char* button;
    // Extra entries for the record. They separate the two Button4 cases: with the status set the
    // tap asks to complete, without it to release.
    PlistDictionary::Entries record;
    const char* message;
    const char* action;
    const char* success;
  } cases[] = {
      {"Button2", {}, "AcceptMessage", "Accepted", "AcceptSuccess"},
      {"Button3", {}, "RejectMessage", "Rejected", "RejectSuccess"},
      {"Button4",
       {{"ServiceOrderStatus", "Realesed"}},
       "CompleteMessage",
       "Completed",
       "CompleteSuccess"},
      {"Button4", {}, "ReleaseMessage", "Released", "ReleaseSuccess"},
  };
  openList();
  showPage(page({segment("1", "1")}, "1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    onMain([&] {
      host_->pushController(*host_->topScreen(), "AssignedOrderDetails",
                            segment("1", "1", "Unactioned", c.record));
    });
    // Discards whatever was sent before the tap, so the checks below count this case's requests
    // alone.
    newRequests();
    state_->setIsupdated(true);
    tapButton(c.button);
    EXPECT_FALSE(state_->isupdated());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->buttons, (std::vector<std::string>{"Yes", "No"}));
    tapAlert(1);
    EXPECT_TRUE(newRequests().empty()) << "No sends nothing";
    EXPECT_FALSE(state_->isupdated()) << "the tap's bookkeeping stays";

    // "No" closed the alert, so a new tap is needed to bring the confirmation up again.
    tapButton(c.button);
    tapAlert(0);
    const auto sent = newRequests();
    ASSERT_EQ(sent.size(), 1u);
    // "Yes" sends the alert's own contents plus the record. Message is the shown text, while
    // SuccessMessage is still a text key.
    EXPECT_EQ(*sent[0], *PlistDictionary::make({{"Title", text("EventConfirmation")},
                                                {"Message", text(c.message)},
                                                {"Buttons", "2"},
                                                {"SODict", details()->dict()},
                                                {"Action", c.action},
                                                {"SuccessMessage", c.success}}));
    // The request is answered before the next case starts.
    reply(PlistDictionary::make());
    goBack();
  }
}

TEST_F(OrderDetails, AnAcceptAnswerChangesRecordCacheAndButtonsAndTheListShowsItUnasked) {
  openList();
  showPage(page({segment("1", "1"), segment("2", "1")}, "2"));
  // Row 1 is segment 2-1, so the answer must reach cached entry 1 and leave entry 0 Unactioned.
  tapRow("OrderTable", 1);
  tapButton("Button2");
  tapAlert(0);
  // Drops the accept request, so that the check after going back sees only what the list itself
  // sends.
  newRequests();
  phoneSends(alertMessage({{"Title", text("EventSuccess")},
                           {"Message", "The segment was accepted."},
                           {"Buttons", "1"},
                           {"Action", "Accepted"}}));
  EXPECT_TRUE(isText(record("Action"), "Accepted"));
  EXPECT_TRUE(isText(cached(1, "Action"), "Accepted"));
  EXPECT_TRUE(isText(cached(0, "Action"), "Unactioned"));
  EXPECT_TRUE(state_->isupdated());
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->message, "The segment was accepted.");
  tapAlert(0);
  EXPECT_EQ(look("Button2"), "hidden");

  goBack();
  // The list takes the new colour from the cached page and does not ask the phone for the page
  // again.
  EXPECT_TRUE(newRequests().empty());
  EXPECT_EQ(rows("OrderTable").at(1).object("ActionBackground")->backgroundColor,
            palette::kLightGreen);
}

// Every case taps Release on an Accepted record, so the effect comes from the answer and not from
// the button. Under the success title, Completed sets the status to Complete, and Unactioned is
// how a release is confirmed, setting it to Realesed. Under the Information title nothing in the
// record changes.
TEST_F(OrderDetails, CompleteAndReleaseAnswersChangeTheStatusUnlessThePhoneDeclined) {
  const struct {
    const char* action;
    const char* title;
    const char* wantAction;
    const char* wantStatus;
  } cases[] = {
      {"Completed", "EventSuccess", "Completed", "Complete"},
      {"Unactioned", "EventSuccess", "Unactioned", "Realesed"},
      {"Completed", "Information", "Accepted", "Dispatched"},
      {"Unactioned", "Information", "Accepted", "Dispatched"},
  };
  openList();
  showPage(page({segment("1", "1")}, "1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} titled {}", c.action, c.title));
    // The previous case may have changed the cached record, so each case starts from a new one. It
    // is editable because the answer is written into it.
    state_->setSoarray(PlistArray::makeEditable({segment("1", "1", "Accepted")->mutableCopy()}));
    onMain([&] {
      host_->pushController(*host_->topScreen(), "AssignedOrderDetails",
                            segment("1", "1", "Accepted"));
    });
    tapButton("Button4");
    tapAlert(0);
    phoneSends(alertMessage({{"Title", text(c.title)}, {"Buttons", "1"}, {"Action", c.action}}));
    EXPECT_TRUE(isText(record("Action"), c.wantAction));
    EXPECT_TRUE(isText(record("ServiceOrderStatus"), c.wantStatus));
    EXPECT_TRUE(isText(cached(0, "ServiceOrderStatus"), c.wantStatus));
    EXPECT_TRUE(alert()) << "the phone's alert is shown either way";
    tapAlert(0);
    goBack();
  }
}

TEST_F(OrderDetails, AnAnswerIsAppliedOnceToTheTapItAnswers) {
  openDetails(segment("1", "1", "Accepted"));
  // Two redraws hold one observation: the answer is applied once.
  onMain([&] { details()->willActivate(); });
  onMain([&] { details()->willActivate(); });

  // An answer while the pending tap belongs to another segment is not this screen's.
  state_->setTempdict(segment("2", "1", "Accepted"));
  // With isupdated false an answer is still awaited, so the differing segment is the one thing
  // that keeps this screen from taking it.
  state_->setIsupdated(false);
  phoneSends(outcome("StartSegment", "Success"));
  EXPECT_TRUE(isText(record("Action"), "Accepted"));
  EXPECT_FALSE(state_->isupdated());

  // The tap replaces the pending record with this screen's own, and the same outcome message is
  // now applied.
  tapButton("Button1");
  phoneSends(outcome("StartSegment", "Success"));
  EXPECT_TRUE(isText(record("Action"), "Started"));
  EXPECT_TRUE(state_->isupdated());

  // A second answer to the same tap changes nothing.
  phoneSends(outcome("EndSegment", "Success"));
  // Both kinds of answer are turned away once isupdated is true. The alert is not even shown, as
  // the last check confirms.
  phoneSends(alertMessage({{"Title", "t"}, {"Buttons", "1"}, {"Action", "Rejected"}}));
  EXPECT_TRUE(isText(record("Action"), "Started"));
  EXPECT_FALSE(alert());
}

TEST_F(OrderDetails, AnOutcomeThatIsNotASuccessIsHandledAndChangesNothing) {
  openDetails(segment("1", "1", "Accepted"));
  // Holds its own copy of the entries, so a change to the cached record would show up in the
  // comparison below.
  const auto before = state_->soarray()->at(0).dictionary()->entries();
  tapButton("Button1");
  ScopedLogCapture log;
  phoneSends(outcome("StartSegment", "Failure"));
  // A failure uses up the tap's answer just as a success does; the technician has to tap again
  // before another outcome is accepted.
  EXPECT_TRUE(state_->isupdated());
  EXPECT_TRUE(log.sink().contains("did not start or stop"));
  EXPECT_TRUE(isText(record("Action"), "Accepted"));
  EXPECT_TRUE(isText(record("IsSegmentStarted"), "false"));
  EXPECT_EQ(state_->soarray()->at(0).dictionary()->entries(), before);
  EXPECT_EQ(look("Button1"), kStart);
}

TEST_F(OrderDetails, YesOnThePhonesStartConfirmationLetsItsAnswerThrough) {
  openList();
  showPage(page(
      {segment("1", "1", "Started", {{"IsSegmentStarted", "true"}}), segment("2", "1", "Accepted")},
      "2"));
  tapRow("OrderTable", 1);
  tapButton("Button1");
  newRequests();
  // Kept in a variable because the phone sends it twice and the request after "Yes" must carry the
  // same entries back.
  const PlistDictionary::Entries confirmation{{"Title", text("EventConfirmation")},
                                              {"Message", "Segment 1-1 is under way."},
                                              {"Buttons", "2"},
                                              {"ServiceCall", "StartSegment"},
                                              {"isSegmentRunning", "-1"}};
  // The confirmation counts as the answer to the tap. "Yes" opens the way for one more answer,
  // while "No" leaves the tap closed.
  phoneSends(alertMessage(confirmation));
  EXPECT_TRUE(details()->isOtherSegmentStarted());
  ASSERT_TRUE(alert());

  // No: the answer stays handled, so a late start outcome is not applied.
  tapAlert(1);
  EXPECT_TRUE(newRequests().empty());
  phoneSends(outcome("StartSegment", "Success"));
  EXPECT_TRUE(isText(record("Action"), "Accepted"));

  // Yes: the confirmation goes back with the record, and the phone's start is applied.
  tapButton("Button1");
  newRequests();
  phoneSends(alertMessage(confirmation));
  tapAlert(0);
  const auto sent = newRequests();
  ASSERT_EQ(sent.size(), 1u);
  // The expected request is an editable copy of the confirmation with two additions, the record
  // and the action to take.
  auto expected = PlistDictionary::fromEntries(confirmation, Mutability::kEditable);
  expected->set("SODict", details()->dict());
  expected->set("SegmentTaskAction", "StartSegment");
  EXPECT_EQ(*sent[0], *expected);
  reply(PlistDictionary::make());
  phoneSends(outcome("StartSegment", "Success"));
  EXPECT_EQ(look("Button1"), kStop);
  EXPECT_TRUE(isText(cached(1, "Action"), "Started"));
  // One start outcome changes two cached records: entry 1 becomes Started, and entry 0, which was
  // running, becomes Stopped although the message does not name it.
  EXPECT_TRUE(isText(cached(0, "Action"), "Stopped")) << "the segment that ran is stopped";
  EXPECT_TRUE(isText(cached(0, "IsSegmentStarted"), "false"));
}

TEST_F(OrderDetails, StoppingTheTaskUnderWayFromTheHomeScreenReturnsHomeWithAMessage) {
  startLoggedIn();
  const auto task = segment("7", "1", "Started", {{"IsSegmentStarted", "true"}});
  phoneSends(PlistDictionary::make({{"GetStartedTask", PlistArray::make({task})}}));
  // Back from the menu to the home screen, whose table now holds the started task as row 0.
  goBack();
  tapRow("orderTable", 0);
  ASSERT_NE(details(), nullptr);
  EXPECT_EQ(look("Button1"), kStop);
  auto token = std::make_shared<int>(0);
  // Counts the DisplayMessage posts, so a stop handled twice would show as 2.
  std::atomic<int> messages{0};
  EventCenter::defaultCenter().addObserver(token, "DisplayMessage",
                                           [&](const Notification&) { ++messages; });
  // An extra redraw before the tap must not lead to a second message.
  onMain([&] { details()->willActivate(); });

  tapButton("Button1");
  phoneSends(outcome("EndSegment", "Success"));
  // The detail screen closes itself on this success, where one opened from the orders list stays
  // up and shows Start again.
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  EXPECT_EQ(messages.load(), 1);
  EXPECT_FALSE(screenObject(0, "DataLabel").hidden);
  EXPECT_EQ(screenObject(0, "DataLabel").runs,
            (StyledText{{text("NoStartedTaskMessage"), 15, palette::kWhite}}));
  EXPECT_TRUE(isText(state_->soarray()->at(0).dictionary()->get("Action"), "Stopped"));
}

TEST_F(OrderDetails, AContextThatIsNotARecordGivesAnEmptyOneAndForeignAlertsAreIgnored) {
  openList();
  showPage(page({segment("1", "1")}, "1"));
  ScopedLogCapture log;
  // The context is a plain text instead of a dictionary. The screen still opens, with an empty
  // record, and logs the mismatch.
  onMain([&] { host_->pushController(*host_->topScreen(), "AssignedOrderDetails", "text"); });
  EXPECT_TRUE(log.sink().contains("not an order record"));
  ASSERT_NE(details(), nullptr);
  EXPECT_TRUE(details()->dict()->empty());
  // "N/A-N/A" and the line break are exactly eight characters, the missing order and segment
  // numbers joined as usual.
  EXPECT_EQ(plainText(topObject("DataLabel").runs).substr(0, 8), "N/A-N/A\n");
  // With no segment numbers it matches no pending answer.
  tapButton("Button2");
  tapAlert(0);
  phoneSends(alertMessage({{"Title", "t"}, {"Buttons", "1"}, {"Action", "Accepted"}}));
  EXPECT_FALSE(details()->dict()->contains("Action"));
}

// Answers posted from another thread while the technician taps and the screen redraws: each
// answer is claimed at most once, and the record only ever holds the states the answers carry.
TEST_F(OrderDetails, AnswersArrivingWhileTheTechnicianTapsAreClaimedOnceEach) {
  openDetails(segment("1", "1", "Accepted"));
  std::atomic<bool> stop{false};
  std::thread phoneThread([&] {
    auto& center = EventCenter::defaultCenter();
    // Up to 300 rounds of two posts each: even rounds report a start, odd ones a stop, and an
    // Accepted alert follows either. The flag ends the loop early once the main side is done.
    for (int i = 0; i < 300 && !stop; ++i) {
      center.postNotificationName("DisplayServiceOrderDetails",
                                  outcome(i % 2 ? "EndSegment" : "StartSegment", "Success"));
      center.postNotificationName(
          "showAlertAD",
          PlistDictionary::make({{"Title", "t"}, {"Buttons", "1"}, {"Action", "Accepted"}}));
    }
  });
  for (int i = 0; i < 300; ++i) {
    onMain([&] {
      // Called directly instead of through the host, because an Accepted or Started record hides
      // Button2 and a hidden button might not take a tap. Each call marks a new tap as pending, so
      // answers keep being claimed throughout the run.
      details()->Button2Clicked();
      details()->willActivate();
    });
  }
  stop = true;
  // The thread uses stop by reference, so it must end before the test does. Joining also means no
  // more answers are posted while the record is read.
  phoneThread.join();
  settle();
  const PlistValue action = record("Action");
  // Which answer comes last depends on timing, so any of the three states is accepted. Rejected, a
  // missing action or a garbled text would fail.
  EXPECT_TRUE(isText(action, "Accepted") || isText(action, "Started") || isText(action, "Stopped"))
      << describe(action);
}

}  // namespace
}  // namespace kestrava
