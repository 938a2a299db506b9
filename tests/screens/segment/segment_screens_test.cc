// The segment text chooser and editor, end to end on the headless watch with the phone double:
// the menu is open (it presents the phone's save alerts), and the chooser or the editor is opened
// on top of it as the order details would open it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "screens/segment/segment_details_screen.h"
#include "screens/segment/segment_text_screen.h"
#include "tests/support/watch_world.h"

namespace kestrava::test_support {
namespace {

// Opens the segment text chooser or the editor, answers as the phone would, and checks what is
// shown, what is sent and when the texts are fetched again. A fetch is completed in two steps: a
// reply that carries no texts, then a separate message that does. Chooser and editor are linked by
// state_->isSegmenTextUpdated(): a confirmed save sets it, and the chooser then fetches anew when
// it returns into view. Variations run as tables whose functions act on the fixture from outside.
// Tests drop earlier requests with newRequests() before they count new ones.
const std::vector<std::string> kChooserButtons{"ComplaintButton", "CauseButton", "CorrectionButton",
                                               "CoverageButton", "GeneralButton"};

// Holds more than a texts request needs: the action and the worksite entry must not be sent. The
// segment number is stored here as ServiceOrderSegmentNo but goes out as SegmentNo.
PlistDictionaryPtr segmentRecord() {
  return PlistDictionary::make({{"ServiceOrderNo", "4710269"},
                                {"ServiceOrderSegmentNo", "1"},
                                {"Action", "Accepted"},
                                {"DisplayWorksiteAddress", "27150 US-33, Logan, OH 43138"}});
}

// The correction text is empty on purpose, so that a text that is present but blank is covered
// too. Varying the complaint lets a test tell two answers apart.
PlistDictionaryPtr segmentTexts(std::string complaint = "Pump leaks") {
  return PlistDictionary::make({{"ComplaintText", std::move(complaint)},
                                {"CauseText", "Seal worn"},
                                {"CorrectionText", ""},
                                {"CoverageText", "Warranty"},
                                {"GeneralText", "Gate 2"},
                                {"ServiceOrderNo", "4710269"},
                                {"SegmentNo", "1"}});
}

// Takes any value as the response, so that a test can also send something that is not a
// dictionary.
PlistDictionaryPtr textsArrive(PlistValue response) {
  return PlistDictionary::make({{"GetSegmentSuccess", "1"}, {"Response", std::move(response)}});
}

// phoneAlert is the phone's answer to a save, titled with the text of titleKey.
PlistDictionaryPtr phoneAlert(std::string_view titleKey) {
  // Apart from the title, the alert is the same in each call, so a test that tells a confirmation
  // from another alert rests on the title alone.
  return PlistDictionary::make(
      {{"AlertMessages", PlistDictionary::make({{"Title", text(titleKey)},
                                                {"Message", "The segment text was saved."},
                                                {"Buttons", "1"},
                                                {"ServiceCall", "SetSegmentText"}})}});
}

// Lifts members of WatchWorld to public, because the case tables and helpers such as reactivate
// are not members of the fixture and reach it only through a reference.
class SegmentWatch : public WatchWorld {
 public:
  // What the phone does, for tables of cases.
  using WatchWorld::fail;
  using WatchWorld::onMain;
  using WatchWorld::phoneSends;
  using WatchWorld::reply;
  using WatchWorld::state_;
  using WatchWorld::tapAlert;

  // show opens identifier with context on top of the screen in view, after logging in first if
  // the watch has not started yet (then on top of the menu).
  void show(std::string_view identifier, PlistValue context) {
    if (!host_) startLoggedIn();
    open(identifier, std::move(context));
  }
  void openChooser(PlistValue context = PlistValue(segmentRecord())) {
    show("SegmentText", std::move(context));
  }
  // Packs both arguments into the single context dictionary the editor takes, the texts under
  // "data" and the key under "Key". The editor shows nothing if either is absent.
  void openEditor(PlistDictionaryPtr texts, std::string key) {
    show("SegmentDetails", PlistValue(PlistDictionary::make(
                               {{"data", PlistValue(std::move(texts))}, {"Key", std::move(key)}})));
  }

  // The chooser sits above Home and the menu, hence index 2. Taking it by index finds it even
  // while the editor lies on top of it.
  std::shared_ptr<WK_SegmentText> chooser() const { return host_->screenAs<WK_SegmentText>(2); }
  // Gives null when the top screen is not the editor, so tests can assert on it before use.
  std::shared_ptr<WK_SegmentDetails> editor() const {
    return std::dynamic_pointer_cast<WK_SegmentDetails>(host_->topScreen());
  }

  // shown lists which of names the top screen shows.
  std::vector<std::string> shown(const std::vector<std::string>& names) const {
    // Keeps the order of names, which lets a test compare the result with a whole expected list;
    // that list must follow the same order.
    std::vector<std::string> out;
    // Taken once and kept in a local, so that all names are judged at the same moment and the
    // object pointers stay valid through the loop.
    const auto s = snap();
    for (const auto& name : names) {
      const ObjectSnapshot* o = s.top()->object(name);
      // An object the screen does not have counts as not shown, just like a hidden one.
      if (o && !o->hidden) out.push_back(name);
    }
    return out;
  }
  std::string label() const {
    const auto s = snap();
    const ObjectSnapshot* o = s.top()->object("DataLabel");
    // The placeholder keeps an absent label apart from one with empty text, which several tests
    // expect.
    return o ? o->text : "<no label>";
  }

  void tap(std::string_view button) {
    auto result = host_->tapButton(button);
    // A failed ASSERT leaves only this helper, so settle() is skipped but the calling test goes
    // on.
    ASSERT_TRUE(result.ok()) << result.error;
    settle();
  }
  void dictate(std::vector<std::string> texts) {
    // An empty list stands for the user cancelling dictation; otherwise the list holds the
    // suggestions offered, best first.
    auto result = texts.empty() ? host_->cancelTextInput() : host_->answerTextInput(texts);
    ASSERT_TRUE(result.ok()) << result.error;
    settle();
  }
  void back() {
    auto result = host_->goBack();
    ASSERT_TRUE(result.ok()) << result.error;
    settle();
  }
  // answerTextsRequest replies to the chooser's request and delivers the texts.
  void answerTextsRequest(PlistDictionaryPtr texts = segmentTexts()) {
    // The reply has to come first: it settles the waiting request, and the texts follow in a
    // message of their own.
    reply(PlistDictionary::make());
    phoneSends(textsArrive(PlistValue(std::move(texts))));
  }
};

// Compared as a whole, so a superfluous entry in the request fails a test just as a wrong one
// does.
const PlistDictionaryPtr kTextsRequest = PlistDictionary::make(
    {{"ServiceCall", "GetSegmentText"},
     {"data", PlistDictionary::make({{"ServiceOrderNo", "4710269"}, {"SegmentNo", "1"}})}});

// ---- The chooser ----

TEST_F(SegmentWatch, ChooserShowsNoButtonUntilTheTextsArriveThenAllFive) {
  openChooser();
  // The chooser must be third in the stack, as chooser() relies on that index.
  ASSERT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava", "SegmentText"}));
  const auto sent = newRequests();
  ASSERT_EQ(sent.size(), 1u) << describeRequests(sent);
  EXPECT_EQ(*sent[0], *kTextsRequest);
  EXPECT_TRUE(shown(kChooserButtons).empty());

  reply(PlistDictionary::make());
  EXPECT_TRUE(shown(kChooserButtons).empty()) << "the reply carries no texts";
  phoneSends(textsArrive(PlistValue(segmentTexts())));
  EXPECT_EQ(shown(kChooserButtons), kChooserButtons);
  EXPECT_EQ(*chooser()->segDict(), *segmentTexts());
}

TEST_F(SegmentWatch, ChooserSendsOnlyTheIdentityTheRecordHolds) {
  openChooser(PlistValue(PlistDictionary::make({{"ServiceOrderNo", "4710269"}})));
  const auto sent = newRequests();
  ASSERT_EQ(sent.size(), 1u);
  // The record has no segment number, so the data must have no SegmentNo entry at all; an empty
  // one would fail the comparison.
  EXPECT_EQ(*sent[0]->get("data").dictionary(),
            *PlistDictionary::make({{"ServiceOrderNo", "4710269"}}));
}

TEST_F(SegmentWatch, EachButtonOpensTheEditorOnItsKeyWithTheTextsInHand) {
  openChooser();
  answerTextsRequest();
  // Called only to forget the first fetch, so that the emptiness check in the loop sees just what
  // going back causes.
  newRequests();
  const std::pair<const char*, const char*> buttons[] = {{"ComplaintButton", "ComplaintText"},
                                                         {"CauseButton", "CauseText"},
                                                         {"CorrectionButton", "CorrectionText"},
                                                         {"CoverageButton", "CoverageText"},
                                                         {"GeneralButton", "GeneralText"}};
  for (const auto& [button, key] : buttons) {
    SCOPED_TRACE(button);
    tap(button);
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->key(), key);
    EXPECT_EQ(*editor()->segdict(), *segmentTexts());
    // For CorrectionText the expected label is empty, which shows that a blank text opens the
    // editor like the others.
    EXPECT_EQ(label(), *segmentTexts()->get(key).string());
    // Opening the editor leaves the flag unset, which is why going back below does not lead to a
    // fetch.
    EXPECT_FALSE(state_->isSegmenTextUpdated());
    back();
    EXPECT_TRUE(newRequests().empty()) << "back without a save fetches nothing";
    EXPECT_EQ(shown(kChooserButtons), kChooserButtons);
  }
}

TEST_F(SegmentWatch, TwoFetchesAndTwoAnswersEndAsOne) {
  openChooser();
  // Starts a second fetch while the first is still unanswered.
  onMain([&] { chooser()->callgetSegmentText(); });
  ASSERT_EQ(newRequests().size(), 2u);
  answerTextsRequest(segmentTexts("first"));
  // The complaints differ, so the check below shows that the texts that came last are the ones
  // kept.
  answerTextsRequest(segmentTexts("second"));
  EXPECT_EQ(shown(kChooserButtons), kChooserButtons);
  EXPECT_EQ(*chooser()->segDict(), *segmentTexts("second"));
}

// reactivate covers the screen in view with an alert and closes it, which brings the screen back
// into view.
void reactivate(SegmentWatch& w, WKInterfaceController& screen) {
  w.onMain([&] {
    screen.presentAlertControllerWithTitle(
        "Covered", std::nullopt, WKAlertControllerStyle::kAlert,
        {WKAlertAction::actionWithTitle("OK", WKAlertActionStyle::kDefault, [] {})});
  });
  // The OK action has an empty handler, so closing the alert does nothing but bring the screen
  // back.
  w.tapAlert(0);
}

// One way in which the chooser ends up without texts: what the phone does, and what the watch
// should show and log as a result.
struct NoTexts {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  void (*phone)(SegmentWatch&);
  bool noInternetAlert;
  // Null when the case expects no particular log line; the check is then skipped.
  const char* logged;
};

class ChooserWithoutTexts : public SegmentWatch, public ::testing::WithParamInterface<NoTexts> {};

TEST_P(ChooserWithoutTexts, StaysFetchingAndTriesAgainAtTheNextActivation) {
  ScopedLogCapture log;
  openChooser();
  // Drops the request sent on opening, so that the count after the reactivation is that of the
  // retry alone.
  newRequests();
  GetParam().phone(*this);
  EXPECT_TRUE(shown(kChooserButtons).empty());
  EXPECT_EQ(snap().alert.has_value(), GetParam().noInternetAlert);
  if (GetParam().noInternetAlert) {
    EXPECT_EQ(snap().alert->title, text("ATNoInternet"));
    return;  // its OK takes the watch home
  }
  if (GetParam().logged) {
    EXPECT_TRUE(log.sink().contains(GetParam().logged));
  }
  // Coming back into view is what triggers the retry; until then the chooser stays without
  // buttons.
  reactivate(*this, *chooser());
  const auto again = newRequests();
  ASSERT_EQ(again.size(), 1u) << describeRequests(again);
  EXPECT_EQ(*again[0], *kTextsRequest);
}

INSTANTIATE_TEST_SUITE_P(
    Phone, ChooserWithoutTexts,
    ::testing::Values(
        NoTexts{"NoInternet",
                [](SegmentWatch& w) {
                  w.reply(PlistDictionary::make({{"NoInternetTitle", text("ATNoInternet")}}));
                },
                true, nullptr},
        NoTexts{"SessionError", [](SegmentWatch& w) { w.fail(); }, false, "no reply in time"},
        NoTexts{"NoAnswer", [](SegmentWatch& w) { w.reply(PlistDictionary::make()); }, false,
                nullptr},
        NoTexts{"TextsNotADictionary",
                [](SegmentWatch& w) {
                  // The request is answered properly and only the message after it is wrong, so
                  // the retry must depend on having texts and not on having had a reply.
                  w.reply(PlistDictionary::make());
                  w.phoneSends(textsArrive(PlistValue("texts")));
                },
                false, "GetSegmentText without a segment text record"}),
    [](const auto& p) { return std::string(p.param.name); });

// An alert that replaces the no-internet alert keeps the chooser covered: it does not come into
// view for an instant and fetch again, which with the phone still offline would bring another
// no-internet alert, and so on without end.
struct Replacing {
  const char* name;
  bool fetchTwice;               // a second fetch leaves before the first answer
  void (*after)(SegmentWatch&);  // what happens once the first no-internet alert is shown
  const char* titleKey;          // of the alert shown in the end
};

PlistDictionaryPtr noInternet() {
  return PlistDictionary::make({{"NoInternetTitle", text("ATNoInternet")}});
}

class ChooserUnderANewAlert : public SegmentWatch,
                              public ::testing::WithParamInterface<Replacing> {};

TEST_P(ChooserUnderANewAlert, StaysCoveredAndAsksNothingMore) {
  openChooser();
  // The second request has to leave before the alert comes up, so that the second no-internet
  // reply has a request to answer.
  if (GetParam().fetchTwice) onMain([&] { chooser()->callgetSegmentText(); });
  reply(noInternet());
  ASSERT_TRUE(snap().alert.has_value());
  ASSERT_EQ(snap().alert->title, text("ATNoInternet"));
  // Forgets the requests so far; whatever is found later was caused by the replacement of the
  // alert.
  newRequests();

  GetParam().after(*this);
  const auto s = snap();
  ASSERT_TRUE(s.alert.has_value());
  EXPECT_EQ(s.alert->title, text(GetParam().titleKey));
  // No active screen means that the chooser is still covered. Had it come into view even briefly,
  // it would have fetched again and the request check below would fail.
  EXPECT_FALSE(s.activeIndex.has_value());
  const auto sent = newRequests();
  EXPECT_TRUE(sent.empty()) << describeRequests(sent);
  EXPECT_EQ(unanswered(), 0u);
  EXPECT_TRUE(host_->checkConsistency().ok()) << host_->checkConsistency().message();
}

INSTANTIATE_TEST_SUITE_P(
    Alert, ChooserUnderANewAlert,
    ::testing::Values(
        Replacing{"PushWhileRunning", false,
                  [](SegmentWatch& w) {
                    // The push arrives while the no-internet alert is up, and its own alert,
                    // titled PushAllocation, must take over without uncovering the chooser.
                    w.onMain([&] {
                      w.state_->didReceiveRemoteNotification(PlistDictionary::make(
                          {{"aps", PlistDictionary::make({{"alert", "Order 4710270 allocated"}})},
                           {"ACT", 0},
                           {"PD", PlistDictionary::make(
                                      {{"EID", "E-7"}, {"SO", "4710270"}, {"SN", "1"}})}}));
                    });
                  },
                  "PushAllocation"},
        Replacing{"SecondNoInternetAnswer", true, [](SegmentWatch& w) { w.reply(noInternet()); },
                  "ATNoInternet"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SegmentWatch, ChooserOpenedWithoutARecordAsksNothing) {
  ScopedLogCapture log;
  // A bare order number is a string and not a record, so the chooser has nothing to build a
  // request from.
  openChooser(PlistValue("4710269"));
  EXPECT_TRUE(newRequests().empty());
  EXPECT_TRUE(shown(kChooserButtons).empty());
  EXPECT_TRUE(log.sink().contains("instead of a ServiceOrderRecord"));
}

// ---- The editor ----

const std::vector<std::string> kEditorButtons{"AppendButton", "ReplaceButton", "ClearButton",
                                              "SaveButton", "ResetButton"};
// Shown while the text has no pending change; kChanged takes over after an edit and stays until a
// reset or a confirmed save. Both lists keep the order of kEditorButtons, because shown() returns
// names in that order.
const std::vector<std::string> kViewing{"AppendButton", "ReplaceButton", "ClearButton"};
const std::vector<std::string> kChanged{"SaveButton", "ResetButton"};

// One editing session as data: the editor opens on the saved text, the steps run in order, and
// then label, buttons and requests are checked.
struct Edit {
  const char* name;
  std::optional<std::string> saved;  // the record's ComplaintText; empty for none
  // std::function and not a function pointer, because the steps made by tapping and dictating
  // carry their arguments with them.
  std::vector<std::function<void(SegmentWatch&)>> steps;
  std::string label;
  std::vector<std::string> buttons;
  // An empty string and no value differ here: "" expects a request that saves a blank text, while
  // nullopt expects no request.
  std::optional<std::string> sent;  // the ComplaintText of the one request sent, if any
};

class EditorTable : public SegmentWatch, public ::testing::WithParamInterface<Edit> {};

std::function<void(SegmentWatch&)> tapping(std::string button) {
  // Captures by value, since the step runs long after this call has returned and a reference to
  // the parameter would dangle.
  return [button](SegmentWatch& w) { w.tap(button); };
}
std::function<void(SegmentWatch&)> dictating(std::vector<std::string> texts) {
  // An empty list makes the step a cancelled dictation, as in dictate.
  return [texts](SegmentWatch& w) { w.dictate(texts); };
}

// Builds both the texts the editor opens with and the record it should send, so the two differ
// only in the complaint. No value removes the entry altogether, which is not the same as an empty
// text.
PlistDictionaryPtr textsWithComplaint(const std::optional<std::string>& complaint) {
  auto entries = segmentTexts()->entries();
  if (complaint) {
    // The entry already exists in segmentTexts(), so a plain insert would leave the old complaint
    // in place.
    entries.insert_or_assign("ComplaintText", *complaint);
  } else {
    entries.erase("ComplaintText");
  }
  return PlistDictionary::fromEntries(std::move(entries));
}

TEST_P(EditorTable, ShowsAndSendsTheChangedText) {
  const Edit& edit = GetParam();
  openEditor(textsWithComplaint(edit.saved), "ComplaintText");
  EXPECT_EQ(shown(kEditorButtons), kViewing);
  // An absent text must look like an empty one in the label.
  EXPECT_EQ(label(), edit.saved.value_or(""));
  for (const auto& step : edit.steps) step(*this);
  EXPECT_EQ(label(), edit.label);
  EXPECT_EQ(shown(kEditorButtons), edit.buttons);
  const auto sent = newRequests();
  if (!edit.sent) {
    EXPECT_TRUE(sent.empty()) << describeRequests(sent);
    return;
  }
  ASSERT_EQ(sent.size(), 1u) << describeRequests(sent);
  EXPECT_EQ(sent[0]->get("ServiceCall"), PlistValue("SetSegmentText"));
  // The record sent differs from the one received only under the key.
  EXPECT_EQ(*sent[0]->get("data").dictionary(), *textsWithComplaint(edit.sent));
}

// Append puts one space before the first suggestion and ignores the others: "Pump leaks" and {"at
// flange", "at flank"} give "Pump leaks at flange". The space is added even to an empty or absent
// text, hence " at flange". A cancelled dictation changes nothing. After Save the buttons remain
// those of a changed text, because no confirmation has come yet.
INSTANTIATE_TEST_SUITE_P(
    Editing, EditorTable,
    ::testing::Values(Edit{"AppendToText",
                           "Pump leaks",
                           {tapping("AppendButton"), dictating({"at flange", "at flank"})},
                           "Pump leaks at flange",
                           kChanged,
                           std::nullopt},
                      Edit{"AppendToEmptyText",
                           "",
                           {tapping("AppendButton"), dictating({"at flange"})},
                           " at flange",
                           kChanged,
                           std::nullopt},
                      Edit{"AppendToAbsentText",
                           std::nullopt,
                           {tapping("AppendButton"), dictating({"at flange"})},
                           " at flange",
                           kChanged,
                           std::nullopt},
                      Edit{"Replace",
                           "Pump leaks",
                           {tapping("ReplaceButton"), dictating({"New seal fitted"})},
                           "New seal fitted",
                           kChanged,
                           std::nullopt},
                      Edit{"CancelledDictation",
                           "Pump leaks",
                           {tapping("AppendButton"), dictating({})},
                           "Pump leaks",
                           kViewing,
                           std::nullopt},
                      Edit{"CancelledReplace",
                           "Pump leaks",
                           {tapping("ReplaceButton"), dictating({})},
                           "Pump leaks",
                           kViewing,
                           std::nullopt},
                      Edit{"ClearThenReset",
                           "Pump leaks",
                           {tapping("ClearButton"), tapping("ResetButton")},
                           "Pump leaks",
                           kViewing,
                           std::nullopt},
                      Edit{"ClearThenSave",
                           "Pump leaks",
                           {tapping("ClearButton"), tapping("SaveButton")},
                           "",
                           kChanged,
                           ""},
                      Edit{"AppendThenSave",
                           "Pump leaks",
                           {tapping("AppendButton"), dictating({"at flange"}),
                            tapping("SaveButton")},
                           "Pump leaks at flange",
                           kChanged,
                           "Pump leaks at flange"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SegmentWatch, OnlyTheSuccessAlertConfirmsASave) {
  openEditor(segmentTexts(), "ComplaintText");
  tap("ReplaceButton");
  dictate({"New seal fitted"});
  tap("SaveButton");
  // Save stays available while the first save is unconfirmed, so a second tap sends a second
  // request.
  tap("SaveButton");
  ASSERT_EQ(newRequests().size(), 2u) << "each Save sends";

  // An alert with another title confirms nothing.
  reply(PlistDictionary::make());
  phoneSends(phoneAlert("Information"));
  ASSERT_TRUE(snap().alert);
  tapAlert(0);
  // The editor still treats the text as changed, so Save and Reset remain for another try.
  EXPECT_EQ(shown(kEditorButtons), kChanged);
  EXPECT_FALSE(state_->isSegmenTextUpdated());

  // The success alert does: the saved text shows and the chooser will fetch again.
  reply(PlistDictionary::make());
  phoneSends(phoneAlert("EventSuccess"));
  tapAlert(0);
  EXPECT_EQ(shown(kEditorButtons), kViewing);
  EXPECT_EQ(label(), "New seal fitted");
  EXPECT_TRUE(state_->isSegmenTextUpdated());

  // A second confirmation finds no editor waiting for it.
  state_->setIsSegmenTextUpdated(false);
  // Both saves have been answered by now, and the flag was cleared by hand just before, so a
  // confirmation wrongly accepted here would set it again.
  phoneSends(phoneAlert("EventSuccess"));
  tapAlert(0);
  EXPECT_FALSE(state_->isSegmenTextUpdated());
  EXPECT_EQ(shown(kEditorButtons), kViewing);
}

TEST_F(SegmentWatch, ResetAfterAnUnconfirmedSaveShowsTheTextSent) {
  openEditor(segmentTexts(), "ComplaintText");
  tap("ClearButton");
  tap("SaveButton");
  tap("ResetButton");
  // Reset goes back to the text last sent, here "", and not to the "Pump leaks" the editor was
  // opened with. Sending alone moves that starting point; the confirmation is not needed for it.
  EXPECT_EQ(label(), "");
  EXPECT_EQ(shown(kEditorButtons), kViewing);
}

TEST_F(SegmentWatch, EditorOpenedWithoutTextsAndKeyShowsNothing) {
  // Three faulty contexts: no dictionary at all, a key without texts, and texts without a key.
  for (PlistValue context :
       {PlistValue("texts"), PlistValue(PlistDictionary::make({{"Key", "ComplaintText"}})),
        PlistValue(PlistDictionary::make({{"data", segmentTexts()}}))}) {
    SCOPED_TRACE(describe(context));
    // Made anew for each case, so that every context has to produce its own log line.
    ScopedLogCapture log;
    show("SegmentDetails", context);
    EXPECT_TRUE(shown(kEditorButtons).empty());
    EXPECT_EQ(label(), "");
    EXPECT_TRUE(log.sink().contains("WK_SegmentDetails: opened without"));
    // Closes the editor, so that the next case opens on the menu and not on top of this one.
    back();
  }
}

// ---- Chooser and editor together ----

TEST_F(SegmentWatch, ASavedTextIsFetchedAgainWhenTheChooserReturns) {
  openChooser();
  answerTextsRequest();
  // Forgets the first fetch, so that the request found after Save is the save itself.
  newRequests();
  tap("CauseButton");
  tap("AppendButton");
  dictate({"and cracked"});
  tap("SaveButton");
  const auto save = newRequests();
  ASSERT_EQ(save.size(), 1u);
  // Append joins "Seal worn" and "and cracked" with a space, and the result goes out under the key
  // of the button tapped, CauseText.
  EXPECT_EQ(save[0]->get("data").dictionary()->get("CauseText"),
            PlistValue("Seal worn and cracked"));
  reply(PlistDictionary::make());
  phoneSends(phoneAlert("EventSuccess"));
  // The confirmation must come before going back: without it the flag stays unset and the chooser
  // would keep its texts.
  tapAlert(0);
  back();
  const auto again = newRequests();
  ASSERT_EQ(again.size(), 1u) << describeRequests(again);
  EXPECT_EQ(*again[0], *kTextsRequest);
  // The buttons disappear until the new texts arrive, so the editor cannot be opened on texts from
  // before the save.
  EXPECT_TRUE(shown(kChooserButtons).empty());
  answerTextsRequest();
  EXPECT_EQ(shown(kChooserButtons), kChooserButtons);
}

}  // namespace
}  // namespace kestrava::test_support
