// The phone stand-in's answers to the watch's requests, its data rules and operator actions.
#include "sim/stand_ins/phone_stand_in.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "tests/sim/stand_ins/fake_phone_peer.h"
#include "tests/sim/stand_ins/plist_json.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;
using testing::dictFromJson;
using testing::FakePhonePeer;
using testing::holdsAtLeast;
using testing::toJson;

// Builds one entry of the data set's "segments". The texts are derived from the numbers so that a
// test can tell whose record it got: order 1004, segment 1 has the job "Job 1004-1" and the
// complaint "Complaint 1004". Action and started are independent here, so a running segment needs
// both "Started" and true. IsSegmentStarted is a string, not a JSON boolean.
json segmentJson(const std::string& so, const std::string& seg, const std::string& action,
                 const std::string& status = "Dispatched", bool started = false) {
  return {{"record",
           {{"ServiceOrderNo", so},
            {"ServiceOrderSegmentNo", seg},
            {"Action", action},
            {"IsSegmentStarted", started ? "true" : "false"},
            {"ServiceOrderStatus", status},
            {"EstimatedStartTime", "2024-05-06T08:00:00"},
            {"EstimatedEndTime", "2024-05-06T10:30:00"},
            {"JobDescription", "Job " + so + "-" + seg},
            {"Company", "KST"},
            {"ServiceCenter", "SC-North"},
            {"WorksiteAddress", {{"City", "Dayton"}, {"State", "OH"}}}}},
          {"texts",
           {{"ComplaintText", "Complaint " + so},
            {"CauseText", "Cause " + so},
            {"CorrectionText", ""},
            {"CoverageText", "Warranty"},
            {"GeneralText", ""}}}};
}

// 45 segments: seven of known states first, then 38 accepted ones.
std::string testData() {
  // Tests rely on this order and these states: 1001/1 opens the first page, and 1002/1 at index 2
  // is the one segment under way. "Realesed" is spelled as the phone itself writes it on a
  // release, so correcting it here alone would make the data differ from the phone's own state.
  json segments =
      json::array({segmentJson("1001", "1", "Unactioned"), segmentJson("1001", "2", "Accepted"),
                   segmentJson("1002", "1", "Started", "In Progress", true),
                   segmentJson("1003", "1", "Rejected"), segmentJson("1004", "1", "Stopped"),
                   segmentJson("1005", "1", "Completed", "Complete"),
                   segmentJson("1006", "1", "Unactioned", "Realesed")});
  // 38 more make 45 in all, which gives two full pages of twenty and a last one of five. Their
  // order numbers run from 2000 to 2037.
  for (int i = 0; i < 38; ++i)
    segments.push_back(segmentJson(std::to_string(2000 + i), "1", "Accepted"));
  // The employee starts clocked in, which the setup steps and most expectations build on;
  // clockedOut has to undo it. The flags and the offset are strings, as in the records.
  json data = {{"EmployeeObj",
                {{"EmployeeNo", "E100"},
                 {"FirstName", "Dana"},
                 {"IsClockedIn", "true"},
                 {"TimeZoneOffset", "-18000"}}},
               {"SettingsObj", {{"CanActivateSegment", "1"}}},
               {"google_api_key", "test-key"},
               {"google_language", "en"},
               {"segments", segments}};
  return data.dump();
}

// Titles in another language than the key, to show they come from the watch's table.
std::shared_ptr<const WatchTexts> frenchTexts() {
  // The message texts that the table expects in English, such as "The segment was accepted.", have
  // no entry here. A title that came out in English would show that this table was bypassed.
  return makeFixedWatchTexts({{"EventSuccess", "Succès"},
                              {"Information", "Renseignement"},
                              {"ATNoInternet", "Pas d'internet"},
                              {"AMNoInternet", "Le téléphone n'a pas d'internet"},
                              {"EventConfirmation", "Confirmer"},
                              {"NoStartedTaskMessage", "Aucune tâche"},
                              {"WatchLogoutMsg", "Connectez-vous sur le téléphone"}});
}

// The fixture's members are open to the setup steps of the request table.
struct PhoneStandInTest : public ::testing::Test {
  // The phone is held in an optional because its data must be parsed first, in the constructor's
  // body. It also lets a test destroy the phone early with reset().
  PhoneStandInTest() {
    auto data = parsePhoneDataSet(testData(), "test.json");
    EXPECT_TRUE(data.ok()) << data.message();
    phone.emplace(peer, std::move(data).value(), frenchTexts());
  }

  // ask sends request (JSON) and returns the reply.
  json ask(const std::string& request) {
    // The reply comes back from the call itself, while messages that the phone sends because of
    // the request are collected in the peer and read with messageAt.
    return toJson(PlistValue(peer.request(dictFromJson(request))));
  }
  // The index counts from the last peer.clear(), so a test that wants the answer to one request at
  // index 0 has to clear first.
  json messageAt(std::size_t i) { return toJson(PlistValue(peer.messages().at(i))); }

  // recordOnPage finds a segment in the pages the phone sends now.
  json recordOnPage(const std::string& so, const std::string& seg) {
    // Three pages are enough for the 45 segments at twenty a page; more test data would need a
    // higher limit here.
    for (int page = 1; page <= 3; ++page) {
      // Clearing puts this page at index 0, but it also drops whatever the peer held before the
      // call. Tests that go on to read messages clear again and ask anew. The phone must have
      // internet, since without it no page is sent.
      peer.clear();
      ask(R"({"ServiceCall": "GetServiceOrders", "PageIndex": ")" + std::to_string(page) + "\"}");
      const json orders = messageAt(0)["Orders"];
      for (const auto& r : orders) {
        if (r["ServiceOrderNo"] == so && r["ServiceOrderSegmentNo"] == seg) return r;
      }
    }
    // A segment on none of the pages gives JSON null, so a test that expects a certain Action for
    // it fails.
    return nullptr;
  }

  // The peer is declared before the phone so that it outlives it: the phone removes its handler
  // from the peer when it is destroyed.
  FakePhonePeer peer;
  std::optional<PhoneStandIn> phone;
};

// Returns text and not a json value because callers splice it into raw request strings, as in
// R"({"EndSegment": )" + segmentRef("1002", "1") + "}".
std::string segmentRef(const std::string& so, const std::string& seg) {
  return json({{"ServiceOrderNo", so}, {"ServiceOrderSegmentNo", seg}}).dump();
}

// Builds the request that follows a two-button alert: the alert's own fields, the segment under
// SODict and the action to carry out. The segment reference is parsed again so that it nests as an
// object; put in as text it would be a string value. "Accepted" with "AcceptSuccess", for example,
// is expected to lead to the message "The segment was accepted."
std::string confirmed(const std::string& action, const std::string& so, const std::string& seg,
                      const std::string& successMessage) {
  return json({{"Title", "Confirmer"},
               {"Message", "Sure?"},
               {"Buttons", "2"},
               {"SODict", json::parse(segmentRef(so, seg))},
               {"Action", action},
               {"SuccessMessage", successMessage}})
      .dump();
}

struct RequestCase;
void PrintTo(const RequestCase& c, std::ostream* os);

struct RequestCase {
  const char* name;
  // Brings the phone into the state the row needs. It runs before the peer is cleared, so its own
  // replies and messages are not counted. A nullptr makes an empty function, which the test skips.
  std::function<void(PhoneStandInTest&)> setup;
  std::string request;
  // Keys not listed here are not compared, so "{}" asks nothing of the reply's content. The value
  // "<absent>" demands that the key is missing.
  std::string reply;                  // what the reply holds at least
  // Unlike their content, the number of messages is exact: an empty list means that nothing may
  // follow the reply.
  std::vector<std::string> messages;  // what each later message holds at least, in order
};

// Puts the request next to the row's name in a failure report, since the struct has no printable
// form of its own.
void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.name << ": " << c.request;
}

// PhoneStandInTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class RequestTable : public PhoneStandInTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestTable, AnswersWithTheReplyThenTheMessages) {
  const RequestCase& c = GetParam();
  if (c.setup) c.setup(*this);
  // Drops what the setup caused. Without this, logOut's reset message, for example, would be
  // counted as an answer to the row's request.
  peer.clear();
  const json reply = ask(c.request);
  EXPECT_TRUE(holdsAtLeast(json::parse(c.reply), reply)) << "reply";
  const auto deliveries = peer.deliveries();
  // ASSERT is needed because front() on an empty list is undefined.
  ASSERT_FALSE(deliveries.empty());
  // Deliveries hold the reply and the messages in one sequence, which is what makes their order
  // visible; messages() alone could not show it.
  EXPECT_EQ(deliveries.front().kind, "reply") << "the reply goes before any message";
  const auto messages = peer.messages();
  // All messages are converted before the count is checked, so that a wrong count can be reported
  // with everything that was sent.
  json sent = json::array();
  for (const auto& m : messages) sent.push_back(toJson(PlistValue(m)));
  // Stops the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(messages.size(), c.messages.size()) << "messages sent: " << sent.dump();
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_TRUE(holdsAtLeast(json::parse(c.messages[i]), sent[i])) << "message " << i;
  }
}

void offline(PhoneStandInTest& t) {
  t.phone->setInternetAvailable(false);
}
// Logging out also sends the watch a reset message, which the clear after the setup removes.
void loggedOut(PhoneStandInTest& t) {
  t.phone->logOut();
}
// ClockOutYes is the confirmed form and acts at once, where ClockOut would just bring up the
// question. It also stops 1002/1, so rows with this setup have no segment running either.
void clockedOut(PhoneStandInTest& t) {
  t.ask(R"({"MenuAction": "ClockOutYes"})");
}
// The confirmed form again. Starting a meal pauses the running segment 1002/1, which the phone
// remembers for the meal's end.
void mealStarted(PhoneStandInTest& t) {
  t.ask(R"({"MenuAction": "StartMealYes"})");
}
// Ends 1002/1, the one segment that the test data has running, so that a following start meets no
// other.
void nothingRunning(PhoneStandInTest& t) {
  t.ask(R"({"EndSegment": )" + segmentRef("1002", "1") + "}");
}

// Four rows send this same request, and the setup alone decides the outcome: a question while
// 1002/1 runs, success when nothing runs, a refusal when clocked out and the no-internet alert
// when offline.
const std::string kStartUnactioned = R"({"StartSegment": )" + segmentRef("1001", "1") + "}";
const std::string kNoMoreOrders = "{}";

// Most rows reply "{}" and put the real answer in a later message; GetConfig and the clock and
// meal actions also answer in the reply. Offline, the reply carries NoInternetTitle, and requests
// that would change something get an alert as well, while reads get no message. An example with
// two messages: ClockOutWhileOnMealEndsTheMeal starts a meal, clears the peer and sends
// ClockOutYes; the reply shows both clocked out and meal ended, then come the meal state and the
// success alert, in that order.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTable,
    ::testing::Values(
        RequestCase{"ConfigLoggedIn",
                    nullptr,
                    R"({"GetConfig": "getdata"})",
                    R"({"isLoggedIn": "Yes", "EmployeeObj": {"EmployeeNo": "E100"},
                        "SettingsObj": {"CanActivateSegment": "1"}, "isMealStarted": false,
                        "isAllButtonsDisabled": false, "google_api_key": "test-key",
                        "google_language": "en", "NoInternetTitle": "<absent>"})",
                    {}},
        RequestCase{"ConfigLoggedOut",
                    loggedOut,
                    R"({"GetConfig": "getdata"})",
                    R"({"isLoggedIn": "No", "SettingsObj": {"CanActivateSegment": "1"},
                        "EmployeeObj": "<absent>"})",
                    {}},
        RequestCase{"ConfigWithoutInternet",
                    offline,
                    R"({"GetConfig": "getdata"})",
                    R"({"NoInternetTitle": "Pas d'internet", "EmployeeObj": "<absent>",
                        "SettingsObj": "<absent>"})",
                    {}},
        RequestCase{"StartedTask",
                    nullptr,
                    R"({"MenuAction": "GetStartedTask"})",
                    "{}",
                    {R"({"GetStartedTask": [{"ServiceOrderNo": "1002", "Action": "Started"}],
                         "GetStartedTaskMsg": "<absent>"})"}},
        RequestCase{"NoStartedTask",
                    nothingRunning,
                    R"({"MenuAction": "GetStartedTask"})",
                    "{}",
                    {R"({"GetStartedTask": [], "GetStartedTaskMsg": "Aucune tâche"})"}},
        RequestCase{"StartedTaskWithoutInternet",
                    offline,
                    R"({"MenuAction": "GetStartedTask"})",
                    R"({"NoInternetTitle": "Pas d'internet"})",
                    {}},
        RequestCase{"ClockIn",
                    clockedOut,
                    R"({"MenuAction": "ClockIn"})",
                    R"({"EmployeeObj": {"IsClockedIn": "true"},
                        "SettingsObj": {"CanActivateSegment": "1"},
                        "isMealStarted": false})",
                    {R"({"AlertMessages": {"Title": "Succès", "Buttons": "1",
                                           "ServiceCall": "menuitems"}})"}},
        RequestCase{"ClockOutAsksToConfirm",
                    nullptr,
                    R"({"MenuAction": "ClockOut"})",
                    R"({"EmployeeObj": {"IsClockedIn": "true"}})",
                    {R"({"AlertMessages": {"Title": "Confirmer", "Buttons": "2",
                                           "ServiceCall": "ClockOut"}})"}},
        RequestCase{"ClockOutConfirmed",
                    nullptr,
                    R"({"MenuAction": "ClockOutYes"})",
                    R"({"EmployeeObj": {"IsClockedIn": "false"}})",
                    {R"({"AlertMessages": {"Title": "Succès", "ServiceCall": "menuitems"}})"}},
        RequestCase{
            "ClockOutWhileOnMealEndsTheMeal",
            mealStarted,
            R"({"MenuAction": "ClockOutYes"})",
            R"({"EmployeeObj": {"IsClockedIn": "false"}, "isMealStarted": false})",
            {R"({"isMealStarted": false})", R"({"AlertMessages": {"ServiceCall": "menuitems"}})"}},
        RequestCase{"StartMealAsksToConfirm",
                    nullptr,
                    R"({"MenuAction": "StartMeal"})",
                    R"({"isMealStarted": false})",
                    {R"({"AlertMessages": {"Title": "Confirmer", "Buttons": "2",
                                           "ServiceCall": "StartMeal"}})"}},
        RequestCase{"StartMealWhileClockedOutIsRefused",
                    clockedOut,
                    R"({"MenuAction": "StartMeal"})",
                    R"({"isMealStarted": false})",
                    {R"({"AlertMessages": {"Title": "Renseignement", "Buttons": "1",
                                           "ServiceCall": "menuitems"}})"}},
        RequestCase{"StartMealConfirmed",
                    nullptr,
                    R"({"MenuAction": "StartMealYes"})",
                    R"({"isMealStarted": true})",
                    {R"({"isMealStarted": true})",
                     R"({"AlertMessages": {"Title": "Succès", "ServiceCall": "menuitems"}})"}},
        RequestCase{"EndMealAsksToConfirm",
                    mealStarted,
                    R"({"MenuAction": "EndMeal"})",
                    R"({"isMealStarted": true})",
                    {R"({"AlertMessages": {"Buttons": "2", "ServiceCall": "EndMeal"}})"}},
        RequestCase{
            "EndMealWithoutTask",
            mealStarted,
            R"({"MenuAction": "EndMealNoTask"})",
            R"({"isMealStarted": false})",
            {R"({"isMealStarted": false})", R"({"AlertMessages": {"ServiceCall": "menuitems"}})"}},
        RequestCase{"ClockInWhileLoggedOutResetsTheWatch",
                    loggedOut,
                    R"({"MenuAction": "ClockIn"})",
                    "{}",
                    {R"({"Method": "resetwatch", "Msg": "Connectez-vous sur le téléphone"})"}},
        RequestCase{"ClockInWithoutInternet",
                    offline,
                    R"({"MenuAction": "ClockIn"})",
                    R"({"NoInternetTitle": "Pas d'internet", "EmployeeObj": "<absent>"})",
                    {R"({"AlertMessages": {"Title": "Pas d'internet", "Buttons": "1",
                                           "ServiceCall": "menuitems"}})"}},
        RequestCase{"StartWhileAnotherRuns",
                    nullptr,
                    kStartUnactioned,
                    "{}",
                    {R"({"AlertMessages": {"isSegmentRunning": "-1", "ServiceCall": "StartSegment",
                                           "Buttons": "2", "Title": "Confirmer"}})"}},
        RequestCase{"StartWhileNothingRuns",
                    nothingRunning,
                    kStartUnactioned,
                    "{}",
                    {R"({"StartSegment": "Success"})"}},
        RequestCase{"StartTheRunningSegmentAgain",
                    nullptr,
                    R"({"StartSegment": )" + segmentRef("1002", "1") + "}",
                    "{}",
                    {R"({"StartSegment": "Success"})"}},
        RequestCase{"StartWhileClockedOutIsRefused",
                    clockedOut,
                    kStartUnactioned,
                    "{}",
                    {R"({"AlertMessages": {"Title": "Renseignement", "Buttons": "1",
                                           "ServiceCall": "StartSegment",
                                           "isSegmentRunning": "<absent>"}})"}},
        RequestCase{"StartRejectedIsRefused",
                    nothingRunning,
                    R"({"StartSegment": )" + segmentRef("1003", "1") + "}",
                    "{}",
                    {R"({"AlertMessages": {"Title": "Renseignement",
                                           "ServiceCall": "StartSegment"}})"}},
        RequestCase{"StartWithoutInternet",
                    offline,
                    kStartUnactioned,
                    R"({"NoInternetTitle": "Pas d'internet"})",
                    {R"({"AlertMessages": {"Title": "Pas d'internet", "Buttons": "1",
                                           "Action": "jumptohome"}})"}},
        RequestCase{"ConfirmedStart",
                    nullptr,
                    R"({"Title": "Confirmer", "Buttons": "2", "ServiceCall": "StartSegment",
                        "isSegmentRunning": "-1", "SegmentTaskAction": "StartSegment",
                        "SODict": )" +
                        segmentRef("1001", "1") + "}",
                    "{}",
                    {R"({"StartSegment": "Success"})"}},
        RequestCase{"StopRunning",
                    nullptr,
                    R"({"EndSegment": )" + segmentRef("1002", "1") + "}",
                    "{}",
                    {R"({"EndSegment": "Success"})"}},
        RequestCase{"StopUnactionedIsRefused",
                    nullptr,
                    R"({"EndSegment": )" + segmentRef("1001", "1") + "}",
                    "{}",
                    {R"({"AlertMessages": {"Title": "Renseignement",
                                           "ServiceCall": "StartSegment"}})"}},
        RequestCase{"Accept",
                    nullptr,
                    confirmed("Accepted", "1001", "1", "AcceptSuccess"),
                    "{}",
                    {R"({"AlertMessages": {"Title": "Succès", "Buttons": "1", "Action": "Accepted",
                                           "Message": "The segment was accepted."}})"}},
        RequestCase{"Reject",
                    nullptr,
                    confirmed("Rejected", "1001", "2", "RejectSuccess"),
                    "{}",
                    {R"({"AlertMessages": {"Title": "Succès", "Action": "Rejected",
                                           "Message": "The segment was rejected."}})"}},
        RequestCase{"Complete",
                    nullptr,
                    confirmed("Completed", "1006", "1", "CompleteSuccess"),
                    "{}",
                    {R"({"AlertMessages": {"Title": "Succès", "Action": "Completed",
                                           "Message": "The segment was completed."}})"}},
        RequestCase{"ReleaseAnswersUnactioned",
                    nullptr,
                    confirmed("Released", "1001", "2", "ReleaseSuccess"),
                    "{}",
                    {R"({"AlertMessages": {"Title": "Succès", "Action": "Unactioned",
                                           "Message": "The segment was released."}})"}},
        RequestCase{"ReleaseOfCompleteIsInformation",
                    nullptr,
                    confirmed("Released", "1005", "1", "ReleaseSuccess"),
                    "{}",
                    {R"({"AlertMessages": {"Title": "Renseignement", "Action": "Unactioned"}})"}},
        RequestCase{"AcceptOfStartedTakesTheWatchHome",
                    nullptr,
                    confirmed("Accepted", "1002", "1", "AcceptSuccess"),
                    "{}",
                    {R"({"AlertMessages": {"Title": "Renseignement", "Action": "jumptohome",
                                           "Buttons": "1"}})"}},
        RequestCase{"AcceptOfUnknownTakesTheWatchHome",
                    nullptr,
                    confirmed("Accepted", "9999", "1", "AcceptSuccess"),
                    "{}",
                    {R"({"AlertMessages": {"Action": "jumptohome"}})"}},
        RequestCase{"AcceptWithoutInternet",
                    offline,
                    confirmed("Accepted", "1001", "1", "AcceptSuccess"),
                    R"({"NoInternetTitle": "Pas d'internet"})",
                    {R"({"AlertMessages": {"Title": "Pas d'internet", "Action": "jumptohome"}})"}},
        RequestCase{"FetchKnownOrder",
                    nullptr,
                    R"({"getServiceOrder": {"EmployeeNo": "E100", "ServiceOrderNo": "1004",
                                            "ServiceOrderSegmentNo": "1"}})",
                    "{}",
                    {R"({"OrderObj": {"ServiceOrderNo": "1004", "ServiceOrderSegmentNo": "1",
                                      "JobDescription": "Job 1004-1"}})"}},
        RequestCase{"FetchUnknownOrder",
                    nullptr,
                    R"({"getServiceOrder": {"ServiceOrderNo": "9999",
                                            "ServiceOrderSegmentNo": "1"}})",
                    "{}",
                    {R"({"OrderObj": {}})"}},
        RequestCase{"SegmentTexts",
                    nullptr,
                    R"({"ServiceCall": "GetSegmentText",
                        "data": {"ServiceOrderNo": "1001", "SegmentNo": "1"}})",
                    "{}",
                    {R"({"GetSegmentSuccess": "1",
                         "Response": {"ComplaintText": "Complaint 1001", "CauseText": "Cause 1001",
                                      "CorrectionText": "", "CoverageText": "Warranty",
                                      "GeneralText": ""}})"}},
        RequestCase{"SegmentTextsWithoutInternet",
                    offline,
                    R"({"ServiceCall": "GetSegmentText",
                        "data": {"ServiceOrderNo": "1001", "SegmentNo": "1"}})",
                    R"({"NoInternetTitle": "Pas d'internet"})",
                    {}},
        RequestCase{"SaveSegmentTexts",
                    nullptr,
                    R"({"ServiceCall": "SetSegmentText",
                        "data": {"ServiceOrderNo": "1001", "SegmentNo": "1",
                                 "ComplaintText": "Pump leaks at flange"}})",
                    "{}",
                    {R"({"AlertMessages": {"Title": "Succès", "Buttons": "1",
                                           "ServiceCall": "SetSegmentText"}})"}},
        RequestCase{"SaveSegmentTextsForUnknownSegment",
                    nullptr,
                    R"({"ServiceCall": "SetSegmentText", "data": {"ComplaintText": "x"}})",
                    "{}",
                    {R"({"AlertMessages": {"Title": "Renseignement",
                                           "ServiceCall": "SetSegmentText"}})"}},
        RequestCase{"PagesWithoutInternet",
                    offline,
                    R"({"ServiceCall": "GetServiceOrders", "PageIndex": "1"})",
                    R"({"NoInternetTitle": "Pas d'internet"})",
                    {}},
        RequestCase{"UnknownRequest", nullptr, R"({"Frobnicate": "now"})", kNoMoreOrders, {}}),
    [](const ::testing::TestParamInfo<RequestCase>& param) { return param.param.name; });

TEST_F(PhoneStandInTest, SendsPagesOfTwentyWithTotalRecordsOnTheFirstRecord) {
  ask(R"({"ServiceCall": "GetServiceOrders", "PageIndex": "1"})");
  json orders = messageAt(0)["Orders"];
  ASSERT_EQ(orders.size(), 20u);
  // The total is a string and counts all segments, not those on the page. It sits on the page's
  // first record, and the second must not have it.
  EXPECT_EQ(orders[0]["TotalRecords"], "45");
  EXPECT_EQ(orders[0]["ServiceOrderNo"], "1001");
  EXPECT_FALSE(orders[1].contains("TotalRecords"));

  peer.clear();
  ask(R"({"ServiceCall": "GetServiceOrders", "PageIndex": "2"})");
  orders = messageAt(0)["Orders"];
  ASSERT_EQ(orders.size(), 20u);
  EXPECT_EQ(orders[0]["TotalRecords"], "45");
  // Page 2 starts at index 20. The seven known segments come first, so this is accepted segment 20
  // - 7 = 13, which is order 2013.
  EXPECT_EQ(orders[0]["ServiceOrderNo"], "2013");

  peer.clear();
  ask(R"({"ServiceCall": "GetServiceOrders", "PageIndex": "3"})");
  orders = messageAt(0)["Orders"];
  ASSERT_EQ(orders.size(), 5u) << "the last page is partial";
  EXPECT_EQ(orders[0]["TotalRecords"], "45");
  // Page 3 starts at index 40, which is order 2000 + 33 = 2033, and its five records end with
  // 2037.
  EXPECT_EQ(orders[4]["ServiceOrderNo"], "2037");
}

TEST_F(PhoneStandInTest, AnswersAPagePastTheEndWithNoOrdersAndALogLine) {
  // With 45 segments, 4 is the first page past the end. "0" and "-2" lie below the first page, and
  // "lots" is not a number; all four must be handled alike.
  for (const char* index : {"4", "0", "-2", "lots"}) {
    // A new capture for each index, so that the line logged for one can't satisfy the check for
    // the next.
    ScopedLogCapture log;
    peer.clear();
    ask(std::string(R"({"ServiceCall": "GetServiceOrders", "PageIndex": ")") + index + "\"}");
    // Compared in full: the watch gets a message with an empty list, not silence and not a record
    // that carries just a total.
    EXPECT_EQ(messageAt(0), json::parse(R"({"Orders": []})")) << index;
    EXPECT_TRUE(log.sink().contains("no such page")) << index;
  }
}

TEST_F(PhoneStandInTest, ConfirmedStartStopsTheOtherSegment) {
  // SegmentTaskAction marks the start as already confirmed, so the phone acts instead of asking,
  // although 1002/1 is running.
  ask(R"({"SegmentTaskAction": "StartSegment", "ServiceCall": "StartSegment",
          "SODict": )" +
      segmentRef("1001", "1") + "}");
  // Stopping has to change both Action and IsSegmentStarted; a change to one alone would leave the
  // record contradicting itself.
  EXPECT_EQ(recordOnPage("1002", "1")["Action"], "Stopped");
  EXPECT_EQ(recordOnPage("1002", "1")["IsSegmentStarted"], "false");
  EXPECT_EQ(recordOnPage("1001", "1")["Action"], "Started");

  peer.clear();
  ask(R"({"MenuAction": "GetStartedTask"})");
  // Only a minimum is compared, so the first entry has to be order 1001; that 1002/1 has stopped
  // is shown by its record above.
  EXPECT_TRUE(holdsAtLeast(json::parse(R"({"GetStartedTask": [{"ServiceOrderNo": "1001"}]})"),
                           messageAt(0)));
}

TEST_F(PhoneStandInTest, SegmentActionsChangeWhatLaterAnswersShow) {
  ask(confirmed("Accepted", "1001", "1", "AcceptSuccess"));
  EXPECT_EQ(recordOnPage("1001", "1")["Action"], "Accepted");

  ask(confirmed("Released", "1001", "2", "ReleaseSuccess"));
  // A release leaves the Action "Unactioned", not "Released", and it is the order status that
  // records it, in the phone's own spelling "Realesed".
  const json released = recordOnPage("1001", "2");
  EXPECT_EQ(released["Action"], "Unactioned");
  EXPECT_EQ(released["ServiceOrderStatus"], "Realesed");

  // The same segment goes on from the released state, so this also shows that completing replaces
  // the status which the release had set.
  ask(confirmed("Completed", "1001", "2", "CompleteSuccess"));
  const json completed = recordOnPage("1001", "2");
  EXPECT_EQ(completed["Action"], "Completed");
  EXPECT_EQ(completed["ServiceOrderStatus"], "Complete");

  peer.clear();
  // Fetching a single order must show the same changed state as the pages do: 1001/1 was accepted
  // at the start of this test.
  ask(R"({"getServiceOrder": {"ServiceOrderNo": "1001", "ServiceOrderSegmentNo": "1"}})");
  EXPECT_EQ(messageAt(0)["OrderObj"]["Action"], "Accepted");
}

TEST_F(PhoneStandInTest, ClockingOutStopsTheTaskUnderWay) {
  // 1002/1 is running in the test data, so clocking out has a task to stop.
  ask(R"({"MenuAction": "ClockOutYes"})");
  EXPECT_EQ(recordOnPage("1002", "1")["Action"], "Stopped");
  peer.clear();
  ask(R"({"GetConfig": "getdata"})");
  // GetConfig answers in the reply, not in a message, so the check reads the first delivery after
  // the clear.
  EXPECT_EQ(toJson(PlistValue(peer.deliveries().at(0).body))["EmployeeObj"]["IsClockedIn"],
            "false");
}

TEST_F(PhoneStandInTest, EndingAMealWithTheTaskResumesThePausedSegment) {
  ask(R"({"MenuAction": "StartMealYes"})");
  EXPECT_EQ(recordOnPage("1002", "1")["Action"], "Stopped");
  // The request names no segment. The phone has to remember from the start of the meal that 1002/1
  // was the one it paused.
  ask(R"({"MenuAction": "EndMealStartTask"})");
  EXPECT_EQ(recordOnPage("1002", "1")["Action"], "Started");

  // The second round needs 1002/1 running again, which the first round left it. Ending this meal
  // without the task must leave the segment stopped.
  ask(R"({"MenuAction": "StartMealYes"})");
  ask(R"({"MenuAction": "EndMealNoTask"})");
  EXPECT_EQ(recordOnPage("1002", "1")["Action"], "Stopped");
}

TEST_F(PhoneStandInTest, SavedSegmentTextsComeBackAndOtherTextsStay) {
  // The save carries all five texts although only the complaint differs, so the others must come
  // back just as they were sent.
  ask(R"({"ServiceCall": "SetSegmentText",
          "data": {"ServiceOrderNo": "1001", "SegmentNo": "1", "ComplaintText": "Pump leaks",
                   "CauseText": "Cause 1001", "CorrectionText": "", "CoverageText": "Warranty",
                   "GeneralText": ""}})");
  peer.clear();
  ask(R"({"ServiceCall": "GetSegmentText", "data": {"ServiceOrderNo": "1001", "SegmentNo": "1"}})");
  const json texts = messageAt(0)["Response"];
  EXPECT_EQ(texts["ComplaintText"], "Pump leaks");
  EXPECT_EQ(texts["CauseText"], "Cause 1001");
  // Texts name their segment with "SegmentNo", where records use "ServiceOrderSegmentNo". A save
  // without these two keys is refused, as the row SaveSegmentTextsForUnknownSegment shows.
  EXPECT_EQ(texts["ServiceOrderNo"], "1001") << "the texts carry the segment back on save";
  EXPECT_EQ(texts["SegmentNo"], "1");
}

TEST_F(PhoneStandInTest, RefusesATextThatIsNotAStringAndKeepsTheOldOne) {
  peer.clear();
  // ComplaintText is the number 7, not a string. The phone answers with an information alert, and
  // the read that follows proves that the stored text was not touched.
  ask(R"({"ServiceCall": "SetSegmentText",
          "data": {"ServiceOrderNo": "1001", "SegmentNo": "1", "ComplaintText": 7}})");
  EXPECT_EQ(messageAt(0)["AlertMessages"]["Title"], "Renseignement");
  peer.clear();
  ask(R"({"ServiceCall": "GetSegmentText", "data": {"ServiceOrderNo": "1001", "SegmentNo": "1"}})");
  EXPECT_EQ(messageAt(0)["Response"]["ComplaintText"], "Complaint 1001");
}

TEST_F(PhoneStandInTest, NeverChangesARecordItHasSent) {
  peer.clear();
  ask(R"({"ServiceCall": "GetServiceOrders", "PageIndex": "1"})");
  // Keeps hold of the record for 1001/1 from page 1 while the phone accepts that segment. The
  // phone must put a changed copy in its place; an edit of the sent record could show up here as
  // "Accepted".
  const PlistDictionaryPtr sent = peer.messages().at(0)->get("Orders").array()->at(0).dictionary();
  ask(confirmed("Accepted", "1001", "1", "AcceptSuccess"));
  EXPECT_EQ(toJson(sent->get("Action")), "Unactioned");
  EXPECT_FALSE(sent->isEditable());
}

TEST_F(PhoneStandInTest, AnswersAnUnknownRequestWithAnEmptyReplyAndALogLine) {
  ScopedLogCapture log;
  peer.clear();
  // Compares the whole reply, which the row UnknownRequest can't do, since an expected "{}" there
  // matches any content.
  EXPECT_EQ(ask(R"({"Frobnicate": "now"})"), json::object());
  EXPECT_TRUE(peer.messages().empty());
  EXPECT_TRUE(log.sink().contains("no answer for request"))
      << ::testing::PrintToString(log.sink().lines());
  // The log line has to name the request's key, so that an operator can tell which request got no
  // answer.
  EXPECT_TRUE(log.sink().contains("Frobnicate"));
}

TEST_F(PhoneStandInTest, NeverWritesTheGeocodingKeyToTheLog) {
  ScopedLogCapture log;
  // The configuration reply and the login message both carry the key, and an unknown request is
  // written to the log. That last one also makes sure that the loop below has at least one line to
  // look at.
  ask(R"({"GetConfig": "getdata"})");
  ask(R"({"Frobnicate": "now"})");
  phone->sendLogin();
  for (const auto& line : log.sink().lines()) EXPECT_EQ(line.find("test-key"), std::string::npos);
}

// ---- Operator actions ----

TEST_F(PhoneStandInTest, AttachesToThePeerAndDetachesWhenDestroyed) {
  EXPECT_TRUE(peer.hasHandler());
  // Destroys the phone while the peer lives on. A handler left behind would let the peer call into
  // a phone that is gone.
  phone.reset();
  EXPECT_FALSE(peer.hasHandler());
}

TEST_F(PhoneStandInTest, SendLoginLogsInAndSendsTheLoginMessage) {
  // The phone starts logged in, so it has to be logged out first for sendLogin to have a state to
  // change.
  phone->logOut();
  EXPECT_FALSE(phone->status().loggedIn);
  peer.clear();
  phone->sendLogin();
  EXPECT_TRUE(phone->status().loggedIn);
  // The login message holds much the same as the GetConfig reply but must leave out isLoggedIn,
  // which the reply to GetConfig gives as "Yes".
  EXPECT_TRUE(holdsAtLeast(json::parse(R"({"EmployeeObj": {"EmployeeNo": "E100"},
                                           "SettingsObj": {"CanActivateSegment": "1"},
                                           "isMealStarted": false, "isAllButtonsDisabled": false,
                                           "google_api_key": "test-key", "google_language": "en",
                                           "isLoggedIn": "<absent>"})"),
                           messageAt(0)));
  EXPECT_EQ(ask(R"({"GetConfig": "getdata"})")["isLoggedIn"], "Yes");
}

TEST_F(PhoneStandInTest, LogOutResetsTheWatchWithTheLoggedOutText) {
  peer.clear();
  phone->logOut();
  // An exact comparison: the command and the text from the watch's table under WatchLogoutMsg,
  // with no other key.
  EXPECT_EQ(messageAt(0),
            json::parse(R"({"Method": "resetwatch", "Msg": "Connectez-vous sur le téléphone"})"));
}

TEST_F(PhoneStandInTest, ResetAndRestartSendTheirCommands) {
  peer.clear();
  phone->resetWatch("Your shift was reassigned.");
  phone->resetWatch();
  phone->restartWatch();
  EXPECT_EQ(messageAt(0),
            json::parse(R"({"Method": "resetwatch", "Msg": "Your shift was reassigned."})"));
  // Without a text the Msg key is left out altogether; it is not sent empty.
  EXPECT_EQ(messageAt(1), json::parse(R"({"Method": "resetwatch"})"));
  EXPECT_EQ(messageAt(2), json::parse(R"({"Method": "RestartWatch"})"));
}

TEST_F(PhoneStandInTest, TogglingTheInternetSwitchesTheNoInternetReplies) {
  // toggleInternet returns the state it led to, not the one before: the first call gives false
  // because the phone starts with internet.
  EXPECT_FALSE(phone->toggleInternet());
  EXPECT_FALSE(phone->status().internetAvailable);
  EXPECT_TRUE(ask(R"({"GetConfig": "getdata"})").contains("NoInternetTitle"));
  EXPECT_TRUE(phone->toggleInternet());
  EXPECT_FALSE(ask(R"({"GetConfig": "getdata"})").contains("NoInternetTitle"));
}

TEST_F(PhoneStandInTest, NoInternetChangesNothing) {
  phone->setInternetAvailable(false);
  ask(R"({"MenuAction": "ClockOutYes"})");
  ask(confirmed("Accepted", "1001", "1", "AcceptSuccess"));
  // The internet must be back before recordOnPage, which gets no page without it. It also shows
  // that the refused requests were not kept and carried out later.
  phone->setInternetAvailable(true);
  EXPECT_TRUE(phone->status().clockedIn);
  EXPECT_EQ(recordOnPage("1001", "1")["Action"], "Unactioned");
}

TEST_F(PhoneStandInTest, ReachabilityGoesToThePeer) {
  phone->setReachable(false);
  EXPECT_FALSE(phone->status().reachable);
  phone->setReachable(true);
  // The list holds the two changes and no entry for the state at the start, so building the phone
  // reports nothing to the peer.
  EXPECT_EQ(peer.reachability(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(phone->status().reachable);
}

TEST_F(PhoneStandInTest, SendMessageSendsAnyDictionary) {
  peer.clear();
  phone->sendMessage(dictFromJson(R"({"isMealStarted": "1"})"));
  // A null dictionary must send nothing; the count of one below covers this call.
  phone->sendMessage(nullptr);
  ASSERT_EQ(peer.messages().size(), 1u);
  EXPECT_EQ(messageAt(0), json::parse(R"({"isMealStarted": "1"})"));
}

TEST_F(PhoneStandInTest, BuildsPushPayloadsForASegment) {
  // Segment 1004/1 is stopped, so a payload can be built for a segment that is not waiting to be
  // accepted.
  const auto allocation = phone->pushAllocationPayload("1004", "1");
  ASSERT_TRUE(allocation.has_value());
  const json a = toJson(PlistValue(*allocation));
  EXPECT_EQ(a["ACT"], 0);
  // An exact comparison of PD: the employee number comes from the data set, the other values from
  // the segment's record, with ST and ET taken over unchanged as text.
  EXPECT_EQ(a["PD"], json::parse(R"({"EID": "E100", "COM": "KST", "SC": "SC-North",
                                     "SO": "1004", "SN": "1", "ST": "2024-05-06T08:00:00",
                                     "ET": "2024-05-06T10:30:00"})"));
  EXPECT_NE(a["aps"]["alert"].get<std::string>().find("1004-1"), std::string::npos);

  const auto deallocation = phone->pushDeallocationPayload("1004", "1");
  ASSERT_TRUE(deallocation.has_value());
  const json d = toJson(PlistValue(*deallocation));
  EXPECT_EQ(d["ACT"], 1);
  EXPECT_TRUE(d["aps"]["alert"].is_string());

  // Two ways to miss: an order the phone doesn't have, and segment 7 of an order it does have.
  // Both give an empty optional, not a partly filled payload.
  EXPECT_FALSE(phone->pushAllocationPayload("9999", "1").has_value());
  EXPECT_FALSE(phone->pushDeallocationPayload("1004", "7").has_value());
}

TEST_F(PhoneStandInTest, ListsItsSegmentsAndStatusForTheOperator) {
  const auto list = phone->segments();
  ASSERT_EQ(list.size(), 45u);
  // The list keeps the order of the data set, where 1002/1 is third. Its running flag must agree
  // with its action.
  EXPECT_EQ(list[2].serviceOrderNo, "1002");
  EXPECT_EQ(list[2].action, "Started");
  EXPECT_TRUE(list[2].running);
  EXPECT_FALSE(list[0].running);
  const PhoneStatus status = phone->status();
  EXPECT_TRUE(status.loggedIn);
  EXPECT_TRUE(status.clockedIn);
  EXPECT_FALSE(status.mealStarted);
  // The status counts all segments whatever their state, so it matches the length of the list.
  EXPECT_EQ(status.segmentCount, 45u);
}

}  // namespace
}  // namespace kestrava::sim
