// The protocol checker: one case per kind of finding, well-formed messages of every kind without
// one, the catalogue against the dispatch order, and the findings carried on the inspector's
// lines.
#include "sim/protocol/protocol_check.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/dispatch_order.h"
#include "core/json_text.h"
#include "core/plist_json.h"
#include "sim/protocol/inspector.h"
#include "sim/protocol/protocol_catalogue.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;

// Turns tagged JSON text into the dictionary the checker takes. Text that parses as JSON but does
// not convert fails the expectation and still yields a newly made dictionary, so callers can
// dereference the result without a check of their own.
PlistDictionaryPtr dictOf(const std::string& text) {
  auto parsed = dictionaryFromTaggedJson(json::parse(text));
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  return parsed.ok() ? parsed.value() : PlistDictionary::make();
}

// A segment as the phone sends it, with the keys the screens read.
const char* const kRecord = R"({
  "ServiceOrderNo": "4710269", "ServiceOrderSegmentNo": "1", "Action": "Accepted",
  "IsSegmentStarted": "false", "ServiceOrderStatus": "Dispatched",
  "EstimatedStartTime": "2025-03-03T07:30:00", "EstimatedEndTime": "2025-03-03T09:00:00",
  "EstimatedStartTimeString": "03/03/2025 07:30:00 AM",
  "EstimatedEndTimeString": "03/03/2025 09:00:00 AM", "PromiseDate": "1/1/1970",
  "JobDescription": "Hose", "ModelDescription": "TB260", "Customer": "Hocking Hills",
  "WorksiteAddress": {"City": "Logan", "State": "OH"},
  "DisplayWorksiteAddress": "27150 US-33, Logan, OH 43138"})";

// recordWith is record with one key replaced (value as tagged JSON text) or, for "", removed.
std::string recordWith(const std::string& key, const std::string& value,
                       json record = json::parse(kRecord)) {
  // Tested before the parse because json::parse throws on empty text. Since the value is JSON
  // text, a string needs its own quotes: "4710269" given without inner quotes becomes a number,
  // which the case NumberWhereTextIsRead relies on.
  if (value.empty()) {
    record.erase(key);
  } else {
    record[key] = json::parse(value);
  }
  // Returned as text, not as json, so that callers can splice the record into a larger message by
  // joining strings.
  return record.dump();
}

// Puts the given record at index 0 and the unchanged kRecord at index 1. The second one has no
// TotalRecords and must still cause no finding, so a fault put into the first is the only one,
// under a path that begins with /Orders/0.
std::string page(const std::string& first) {
  json head = json::parse(first);
  return json{{"Orders", json::array({head, json::parse(kRecord)})}}.dump();
}

// pageHead is the first record of a page, with one key changed.
std::string pageHead(const std::string& key, const std::string& value) {
  // Starts from kRecord with TotalRecords added, because a first record without it is a finding in
  // itself and would add a second one to each case built here.
  json head = json::parse(kRecord);
  head["TotalRecords"] = "48";
  // The change comes after TotalRecords is set, so a case can replace that key too, as
  // TotalWithoutLeadingNumber does with "about 48".
  return recordWith(key, value, std::move(head));
}

// A login message that gives no finding. The text must begin with the brace directly followed by
// the first key: one well-formed case inserts "isLoggedIn" at offset 1 and needs valid JSON
// afterwards. Truth values come both as text and as JSON booleans, and both forms must pass.
const char* const kLogin = R"({"EmployeeObj": {"IsClockedIn": "true", "TimeZoneOffset": -18000},
  "SettingsObj": {"CanActivateSegment": "1"}, "isMealStarted": false,
  "isAllButtonsDisabled": false, "google_api_key": "k", "google_language": "en"})";

// One row of the table. Its body must hold a single fault, since the test insists on exactly one
// finding; a new row therefore starts from a well-formed message and breaks one thing.
struct FindingCase {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores, as GoogleTest demands.
  const char* name;
  const char* request;  // null: a phone message of its own
  // An owned string, unlike the other members, because many bodies are put together at run time by
  // page and recordWith.
  std::string body;
  const char* kind;
  // Keys and list indexes joined by slashes, such as /GetStartedTask/1 for the second item; empty
  // when the finding is about the message as a whole, as in NoRule.
  const char* path;
  const char* says;  // part of the finding's text: what the watch does
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FindingCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FindingCase& c, std::ostream* os) {
  *os << c.name;
}

// Holds no state; it ties the parameter type to the TEST_P below.
class Finds : public ::testing::TestWithParam<FindingCase> {};

// Kind and path must match exactly, while the text is only searched for the phrase in says, so the
// rest of a finding's wording can change without touching the table.
TEST_P(Finds, TheOneFindingOfTheCase) {
  const FindingCase& c = GetParam();
  // The request decides which entry point is tested: a reply is judged together with the request
  // it answers, a phone message alone. The dictionaries are temporaries and gone after this
  // statement, so a finding must not point into the message it came from.
  const auto findings = c.request ? checkReply(*dictOf(c.request), *dictOf(c.body))
                                  : checkPhoneMessage(*dictOf(c.body));
  // Has to be an assertion that stops the test, as the lines below read findings[0]. The lambda
  // runs only on failure and lists each finding, which shows what the extra ones were.
  ASSERT_EQ(findings.size(), 1u) << [&] {
    std::string all;
    for (const auto& f : findings) all += dumpJson(toJson(f)) + "\n";
    return all;
  }();
  EXPECT_EQ(findings[0].kind, c.kind);
  EXPECT_EQ(findings[0].path, c.path);
  EXPECT_NE(findings[0].text.find(c.says), std::string::npos) << findings[0].text;
}

// Rows differ from well-formed traffic by one detail. In TwoDispatchKeys both keys could choose a
// handler; "isMealStarted" wins and the finding points at the loser, /Method. In
// EpochNotWrittenAsNone "01/01/1970" is reported although kRecord's "1/1/1970" passes. The three
// reply rows at the end depend on their request: a missing SettingsObj is described one way after
// "GetConfig" and another after "ClockIn". The last argument names each test after its row, giving
// Table/Finds.TheOneFindingOfTheCase/NoRule.
INSTANTIATE_TEST_SUITE_P(
    Table, Finds,
    ::testing::Values(
        FindingCase{"NoRule", nullptr, R"({"Order": []})", "no-rule", "", "does nothing with it"},
        FindingCase{"TwoDispatchKeys", nullptr,
                    R"({"isMealStarted": "true", "Method": "resetwatch"})", "shadowed", "/Method",
                    "that is \"isMealStarted\" (meal state)"},
        FindingCase{"FirstPageRecordWithoutTotal", nullptr, page(kRecord), "missing",
                    "/Orders/0/TotalRecords", "offers no next page"},
        FindingCase{"TotalWithoutLeadingNumber", nullptr,
                    page(pageHead("TotalRecords", R"("about 48")")), "not-a-number",
                    "/Orders/0/TotalRecords", "reads it as 0"},
        FindingCase{"NumberWhereTextIsRead", nullptr, page(pageHead("ServiceOrderNo", "4710269")),
                    "kind", "/Orders/0/ServiceOrderNo", "never finds this one again"},
        FindingCase{"RecordMissingAShownKey", nullptr, page(pageHead("JobDescription", "")),
                    "missing", "/Orders/0/JobDescription", "the job shows \"N/A\""},
        FindingCase{"UnknownAction", nullptr, page(pageHead("Action", R"("Done")")),
                    "unknown-value", "/Orders/0/Action", "no state colour"},
        FindingCase{"ShownTimeOutOfPattern", nullptr,
                    page(pageHead("EstimatedEndTimeString", R"("03/03/2025 9:00 AM")")), "bad-date",
                    "/Orders/0/EstimatedEndTimeString", "shows \"N/A\""},
        FindingCase{"PromiseDateOutOfPattern", nullptr,
                    page(pageHead("PromiseDate", R"("2025-03-05")")), "bad-date",
                    "/Orders/0/PromiseDate", "shows \"N/A\""},
        FindingCase{"EpochNotWrittenAsNone", nullptr,
                    page(pageHead("PromiseDate", R"("01/01/1970")")), "epoch-date",
                    "/Orders/0/PromiseDate", "only \"1/1/1970\" means no promise date"},
        FindingCase{
            "TimestampOutOfPattern", nullptr,
            R"({"OrderObj": )" + recordWith("EstimatedStartTime", R"("2025-03-03 07:30")") + "}",
            "bad-date", "/OrderObj/EstimatedStartTime", "cannot place the segment"},
        FindingCase{"UnclearBoolean", nullptr,
                    R"({"GetStartedTask": [)" + recordWith("IsSegmentStarted", R"("on")") + "]}",
                    "unclear-boolean", "/GetStartedTask/0/IsSegmentStarted", "reads it as false"},
        FindingCase{"ListItemNotARecord", nullptr,
                    std::string(R"({"GetStartedTask": [)") + kRecord + R"(, "4710295"]})", "kind",
                    "/GetStartedTask/1", "leaves it out"},
        FindingCase{"OffsetWithoutNumber", nullptr,
                    R"({"EmployeeObj": {"IsClockedIn": "true", "TimeZoneOffset": "EST"},
                        "SettingsObj": {}, "google_api_key": "k"})",
                    "not-a-number", "/EmployeeObj/TimeZoneOffset", "reads it as 0"},
        FindingCase{"SettingAsNumber", nullptr,
                    R"({"EmployeeObj": {"IsClockedIn": "true", "TimeZoneOffset": 0},
                        "SettingsObj": {"CanActivateSegment": 1}, "google_api_key": "k"})",
                    "kind", "/SettingsObj/CanActivateSegment", "never equals \"1\" or \"2\""},
        FindingCase{"AlertShownNowhere", nullptr,
                    R"({"AlertMessages": {"Title": "t", "Message": "m", "Buttons": "1",
                        "ServiceCall": "GetServiceOrders"}})",
                    "unrouted", "/AlertMessages", "the alert is dropped"},
        FindingCase{"AlertNotADictionary", nullptr, R"({"AlertMessages": "Saved"})", "kind",
                    "/AlertMessages", "nothing is shown"},
        FindingCase{"UnknownCommand", nullptr, R"({"Method": "reboot"})", "unknown-value",
                    "/Method", "ignores the message"},
        FindingCase{"SegmentTextsWithoutATextKey", nullptr,
                    R"({"GetSegmentSuccess": 1, "Response": {"ComplaintText": "", "CauseText": "",
                        "CorrectionText": "", "CoverageText": ""}})",
                    "missing", "/Response/GeneralText", "opens empty"},
        FindingCase{"ConfigReplyWithoutLoginState", R"({"GetConfig": "getdata"})",
                    R"({"SettingsObj": {}, "EmployeeObj": {"IsClockedIn": "true",
                        "TimeZoneOffset": 0}, "google_api_key": "k"})",
                    "missing", "/isLoggedIn", "counts nobody logged in"},
        FindingCase{"ConfigReplyWithoutSettings", R"({"GetConfig": "getdata"})",
                    R"({"isLoggedIn": "Yes"})", "missing", "/SettingsObj", "reads nothing else"},
        FindingCase{"CommonReplyForgettingSettings", R"({"MenuAction": "ClockIn"})",
                    R"({"EmployeeObj": {"IsClockedIn": "true", "TimeZoneOffset": 0},
                        "google_api_key": "k"})",
                    "missing", "/SettingsObj", "forgets its settings"}),
    [](const auto& param) { return std::string(param.param.name); });

// The only fault is "maybe" as a boolean, so the test can look at how a single finding identifies
// its message and its place.
TEST(ProtocolCheck, NamesTheMessageAndThePathInEachFinding) {
  const auto findings = checkReply(*dictOf(R"({"MenuAction": "ClockOutYes"})"),
                                   *dictOf(R"({"EmployeeObj": {"IsClockedIn": "maybe",
                                        "TimeZoneOffset": 0}, "SettingsObj": {},
                                        "google_api_key": "k"})"));
  ASSERT_EQ(findings.size(), 1u);
  // For a menu action the message is named by the value, "ClockOutYes", and not by the key
  // "MenuAction"; a "GetConfig" request is named by its key, as the inspector test below shows.
  EXPECT_EQ(findings[0].message, "reply to \"ClockOutYes\"");
  EXPECT_EQ(findings[0].path, "/EmployeeObj/IsClockedIn");
  EXPECT_EQ(toJson(findings[0])["kind"], "unclear-boolean");
}

// The dispatch walks core's dispatch order and the checker describes each rule from the
// catalogue: a rule missing there would go unchecked, a message without a rule never applies.
TEST(ProtocolCatalogue, HoldsOneMessageForEachDispatchRuleAndNoOther) {
  // Filled by the first loop and read by the second, so the loops must keep their order. Together
  // they compare both ways: a rule without a message fails in the first, a message without a rule
  // in the second.
  std::set<DispatchRule> rules;
  for (const DispatchStep& step : dispatchOrder()) {
    // Stops the test on a step without keys, because the failure texts below call keys.front().
    ASSERT_FALSE(step.keys.empty());
    // insert reports false in second when the rule is already in the set, which is how a duplicate
    // shows; the same trick finds duplicates in the catalogue.
    EXPECT_TRUE(rules.insert(step.rule).second)
        << "the rule of \"" << step.keys.front() << "\" stands twice in the dispatch order";
    EXPECT_NE(protocol::phoneMessage(step.rule), nullptr)
        << "the catalogue has no message for the rule of \"" << step.keys.front() << "\"";
  }
  std::set<DispatchRule> catalogued;
  for (const protocol::MessageKind& kind : protocol::phoneMessages()) {
    EXPECT_TRUE(catalogued.insert(kind.rule).second)
        << "the catalogue holds a second message for the rule of the " << kind.name << " message";
    EXPECT_TRUE(rules.contains(kind.rule))
        << "the " << kind.name << " message has no rule in the dispatch order";
  }
}

// Well-formed traffic of every kind, the ways the phone legitimately varies it included.
TEST(ProtocolCheck, FindsNothingInWellFormedTraffic) {
  struct Case {
    const char* request;
    std::string body;
  };
  // Several bodies sit close to rows of the Finds table and mark where a finding must not start.
  // "StartSegment" and "EndSegment" together are fine, while "isMealStarted" with "Method" is
  // shadowed. An empty "Orders" list needs no TotalRecords. An empty reply to "ClockIn" passes,
  // but one that brings EmployeeObj without SettingsObj does not. A "GetConfig" reply may say "No"
  // and leave out the employee.
  const std::vector<Case> cases{
      {nullptr, kLogin},
      {nullptr, R"({"isMealStarted": "true"})"},
      {nullptr, R"({"AlertMessages": {"Title": "t", "Message": "m", "Buttons": "2",
                    "ServiceCall": "ClockOut"}})"},
      {nullptr, R"({"AlertMessages": {"Title": "t", "Message": "m", "Buttons": "1",
                    "ServiceCall": "GetServiceOrders", "Action": "Accepted"}})"},
      {nullptr, R"({"GetSegmentSuccess": "1", "Response": {"ComplaintText": "", "CauseText": "",
                    "CorrectionText": "", "CoverageText": "", "GeneralText": "", "Extra": 1}})"},
      {nullptr, page(pageHead("PromiseDate", R"("03/05/2025")"))},
      {nullptr, R"({"Orders": []})"},
      {nullptr, std::string(R"({"OrderObj": )") + kRecord + "}"},
      {nullptr, R"({"OrderObj": {}})"},
      {nullptr, R"({"StartSegment": "Success"})"},
      {nullptr, R"({"StartSegment": "Failed", "EndSegment": "Success"})"},
      {nullptr, R"({"GetStartedTask": [], "GetStartedTaskMsg": "No task"})"},
      {nullptr, R"({"Method": "resetwatch", "Msg": "See the office"})"},
      {R"({"GetConfig": "getdata"})", std::string(kLogin).replace(1, 0, R"("isLoggedIn": 1, )")},
      {R"({"GetConfig": "getdata"})", R"({"SettingsObj": {}, "isLoggedIn": "No"})"},
      {R"({"GetConfig": "getdata"})", R"({"NoInternetTitle": "No Internet"})"},
      {R"({"ServiceCall": "GetServiceOrders", "PageIndex": "2"})", R"({"Status": "ok"})"},
      {R"({"StartSegment": {}})", R"({"anything": 1})"},
      {R"({"MenuAction": "ClockIn"})", R"({})"},
      {R"({"MenuAction": "ClockIn"})", kLogin},
  };
  for (const auto& c : cases) {
    // Chooses the entry point as the Finds test does: a null request means the body is a phone
    // message of its own.
    const auto findings = c.request ? checkReply(*dictOf(c.request), *dictOf(c.body))
                                    : checkPhoneMessage(*dictOf(c.body));
    EXPECT_TRUE(findings.empty()) << c.body << "\nfirst finding: "
                                  << (findings.empty() ? "" : findings[0].text);
  }
}

// However many faults one message holds, its findings are the first few of each kind and one
// that counts the rest, and they take less room than the inspector gives one body.
TEST(ProtocolCheck, KeepsAFewFindingsOfEachKindAndCountsTheRest) {
  constexpr std::size_t kItems = 20'000;
  // Serves both as an action value and as a key, so a finding that quoted it whole would show in
  // the byte total and in the text checks below.
  const std::string longText(100'000, 'x');
  struct Case {
    const char* name;
    json message;
    // Counts faults, not findings: those beyond the limit are included, and the loop below adds
    // them back from the counting finding.
    std::map<std::string, std::size_t> found;  // by kind: how many the message holds
  };
  // One item in a thousand is a record holding an unknown action (the first a long one); the
  // others are not records.
  json orders = json::array();
  json record = json::parse(kRecord);
  for (std::size_t i = 0; i < kItems; ++i) {
    record["Action"] = i == 1 ? longText : "Done";
    // The records fall on 1, 1001, 2001 and so on up to 19001, which makes 20 unknown actions; the
    // other 19,980 items are plain numbers and count as "kind".
    orders.push_back(i % 1000 == 1 ? record : json(1));
  }
  json unknownKeys{{longText, 1}};
  // Adds keys 1 to 19,999 to the long one, 20,000 in all. None has a rule, yet the table expects a
  // single "no-rule" finding, since that kind is about the message and not about each key.
  for (std::size_t i = 1; i < kItems; ++i) unknownKeys[fmt::format("key {}", i)] = 1;
  const Case cases[] = {
      {"one bad item, a few", json{{"Orders", json::array({1})}}, {{"kind", 1}}},
      {"two kinds", json{{"Orders", orders}}, {{"kind", kItems - 20}, {"unknown-value", 20}}},
      {"unknown keys", unknownKeys, {{"no-rule", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto findings = checkPhoneMessage(*dictOf(c.message.dump()));
    // kept counts the findings returned for each kind, counted the faults they stand for. The
    // first checks the limit, the second that nothing was lost or counted twice.
    std::map<std::string, std::size_t> kept, counted;
    std::size_t bytes = 0;
    for (const auto& f : findings) {
      bytes += dumpJson(toJson(f)).size();
      ++kept[f.kind];
      // Recognises the counting finding by its wording, so a change to that wording must be made
      // here too. In "and 19975 more like this in Orders" the phrase starts at 9, and the 5
      // characters from offset 4 are the number. The "no-rule" text speaks of "more keys" and so
      // counts as one.
      const auto more =
          f.text.rfind("and ", 0) == 0 ? f.text.find(" more like this") : std::string::npos;
      counted[f.kind] += more == std::string::npos ? 1 : std::stoul(f.text.substr(4, more - 4));
    }
    EXPECT_EQ(counted, c.found) << "every fault counted, once";
    for (const auto& [kind, n] : kept) {
      // The extra one is the finding that counts the rest.
      EXPECT_LE(n, kFindingsOfAKindPerMessage + 1) << kind;
    }
    EXPECT_LT(bytes, InspectorLimits{}.bodyBytes);
  }
  const auto two = checkPhoneMessage(*dictOf(json{{"Orders", orders}}.dump()));
  // The fixed indexes below follow from this size: with five findings kept of each kind, 0 to 9
  // are the kept ones and 10 and 11 the two counts. A different limit means new indexes and new
  // numbers.
  ASSERT_EQ(two.size(), 2 * (kFindingsOfAKindPerMessage + 1));
  // The path is that of the first fault left out. Items 0, 2, 3, 4 and 5 are kept, as item 1 is a
  // record, so the count starts at item 6 and covers 19,980 - 5 = 19,975.
  EXPECT_EQ(two[10], (ProtocolFinding{"kind", "orders page message", "/Orders/6",
                                      "and 19975 more like this in Orders"}));
  // Kept are the records at 1, 1001, 2001, 3001 and 4001; 5001 is the first one only counted, with
  // 20 - 5 = 15 in all.
  EXPECT_EQ(two[11].path, "/Orders/5001/Action");
  EXPECT_EQ(two[11].text, "and 15 more like this in Action") << "the key at fault, not the kind";
  // Second in the list, between findings of the other kind: kept findings stand in the order of
  // the items, not grouped by kind.
  EXPECT_EQ(two[1].path, "/Orders/1/Action");
  // A long value is quoted by its first 80 characters and an ellipsis.
  EXPECT_NE(two[1].text.find(fmt::format("\"{}…\" is none of", longText.substr(0, 80))),
            std::string::npos)
      << two[1].text.substr(0, 200);
  // Five of the 20,000 keys are left out of the count, and the whole stays within one finding.
  EXPECT_NE(checkPhoneMessage(*dictOf(unknownKeys.dump()))[0].text.find("and 19995 more keys"),
            std::string::npos);
}

// A phone session that answers every request at once with a fixed reply.
class AnsweringSession final : public PhoneSession {
 public:
  explicit AnsweringSession(PlistDictionaryPtr reply) : reply_(std::move(reply)) {}
  void setDelegate(std::weak_ptr<PhoneSessionDelegate>) override {}
  void activateSession() override {}
  bool isReachable() const override { return true; }
  // Calls the handler before returning, so the tests can look at the results straight after
  // sending, without waiting. The message is ignored and the error handler never used.
  void sendMessage(PlistDictionaryPtr, ReplyHandler reply, ErrorHandler) override { reply(reply_); }
  std::string describe() const override { return "answering session"; }

 private:
  PlistDictionaryPtr reply_;
};

// Sends two requests through the inspecting session and gets the same reply to both, so a
// difference in findings can come only from the request each reply is paired with.
TEST(ProtocolCheck, TheInspectorShowsFindingsOnTheirLineAndKeepsThem) {
  // A budget of two, smaller than the four findings made below, so that the oldest have to go.
  auto inspector = std::make_shared<Inspector>(InspectorLimits{.findings = 2});
  InspectingSession session(std::make_shared<AnsweringSession>(dictOf(R"({"isLoggedIn": "Yes"})")),
                            inspector);
  bool answered = false;
  // The reply is read as the reply to this request: only "GetConfig" needs "SettingsObj".
  session.sendMessage(
      dictOf(R"({"MenuAction": "ClockIn"})"), [&](PlistDictionaryPtr) { answered = true; },
      nullptr);
  session.sendMessage(
      dictOf(R"({"GetConfig": "getdata"})"), [&](PlistDictionaryPtr) { answered = true; }, nullptr);
  ASSERT_TRUE(answered);

  const auto lines = inspector->lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_FALSE(lines[1].contains("findings")) << lines[1];
  // Must stop the test: reading a missing key from a const json with [] is undefined behaviour.
  ASSERT_TRUE(lines[3].contains("findings")) << lines[3];
  EXPECT_EQ(lines[3]["findings"][0]["path"], "/SettingsObj");
  EXPECT_EQ(lines[3]["findings"][0]["message"], "reply to \"GetConfig\"");

  // The findings outlive their lines, the latest within their own budget, and the count is of all.
  for (int i = 0; i < 3; ++i) {
    // Hands over a ready-made finding with the message, so this part tests only how the inspector
    // keeps findings, not the checker.
    inspector->recordMessage(kPhoneToWatch, "message", std::nullopt, PlistValue(),
                             json{{"findings", json::array({{{"kind", "no-rule"}}})}});
  }
  const json kept = inspector->findingsJson();
  // One from the "GetConfig" reply and three from the loop. The count goes on past the budget,
  // while the list holds just the last two.
  EXPECT_EQ(kept["count"], 4);
  ASSERT_EQ(kept["findings"].size(), 2u);
  // The newest finding stands last and carries the number of the line it belongs to.
  EXPECT_EQ(kept["findings"][1]["seq"], inspector->lastSeq());
  EXPECT_EQ(kept["findings"][1]["direction"], "phone-to-watch");
}

}  // namespace
}  // namespace kestrava::sim
