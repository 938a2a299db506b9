// Scenario files: commands written back read the same, steps are checked before anything runs,
// and wait patterns match snapshots as documented.
#include "sim/scenario/scenario.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kestrava::sim {
namespace {

using nlohmann::json;

// Exercises the scenario code on its own, with no simulator started. JSON text goes through
// parseScenario, parsePhoneAction or loadScenario, and each result is checked with ok() before its
// value is read. The accepted forms are then written back with toJson or inspected field by field,
// while a table of bad scenarios is matched against fragments of the error text. The recorder test
// closes the loop by parsing the file that a recording wrote. A second table runs wait patterns
// against one fixed snapshot.
TEST(Scenario, WrittenStepsReadBackTheSame) {
  // This list is both the input and the expected output, so each entry must stand in the exact
  // form toJson writes. Link conditions therefore carry their full set of fields: a shorter entry
  // would parse but come back longer and fail the comparison. The "internet" action appears with
  // and without "available", because a toggle must not come back as a fixed state.
  const json document = json::parse(R"([
    {"wait": {"activeScreen": {"identifier": "Kestrava"}}, "timeoutMs": 1500, "comment": "menu"},
    {"input": {"type": "tapButton", "button": "Button1"}},
    {"input": {"type": "tapRow", "table": "Table", "row": 3}},
    {"input": {"type": "alertButton", "index": 1}},
    {"input": {"type": "answerTextInput", "texts": ["new", "words"]}},
    {"input": {"type": "cancelTextInput"}},
    {"input": {"type": "back"}},
    {"input": {"type": "openScreen", "identifier": "WorkSite", "serviceOrderNo": "SO1",
               "segmentNo": "2"}},
    {"input": {"type": "openScreen", "identifier": "SegmentText",
               "context": {"ServiceOrderNo": "SO1", "DisplayWorksiteAddress": "1 Elm St"}}},
    {"phone": {"action": "login"}},
    {"phone": {"action": "logout"}},
    {"phone": {"action": "reset", "message": "Bye"}},
    {"phone": {"action": "restart"}},
    {"phone": {"action": "internet", "available": false}},
    {"phone": {"action": "internet"}},
    {"phone": {"action": "reachable", "reachable": false}},
    {"phone": {"action": "conditions", "preset": "slow", "delayMs": 1800, "jitterMs": 400,
               "unansweredPercent": 0, "outOfRange": false, "seed": 1}},
    {"phone": {"action": "conditions", "delayMs": 0, "jitterMs": 250, "unansweredPercent": 5,
               "outOfRange": true, "seed": 4294967295}},
    {"phone": {"action": "push", "delivery": "running", "kind": "deallocation",
               "serviceOrderNo": "SO1", "segmentNo": "2"}},
    {"phone": {"action": "push", "delivery": "action", "identifier": "view",
               "payload": {"ACT": 0, "PD": {"SO": "SO1"}}}},
    {"phone": {"action": "message", "message": {"isMealStarted": true, "n": {"$real": 1.0}}}},
    {"settings": {"increaseContrast": true}},
    {"settings": {"increaseContrast": false}}
  ])");
  auto steps = parseScenario(document);
  ASSERT_TRUE(steps.ok()) << steps.message();
  json written = json::array();
  for (const auto& s : steps.value()) written.push_back(toJson(s));
  // Arrays compare by position and objects by key, so a lost, added or reordered step fails here,
  // while the order of fields within a step does not matter.
  EXPECT_EQ(written, document);
}

// A preset is read whole and then changed by the fields given with it, and written out in full,
// so that a replay does the same whatever the presets become.
TEST(Scenario, LinkConditionsStartFromTheirPreset) {
  // The seed is not part of what makes a preset: with seed 7 the action still reads back as
  // "flaky", whereas changing a delay, as below, turns the link into a custom one.
  auto action = parsePhoneAction(json::parse(R"({"action": "conditions", "preset": "flaky",
                                                 "seed": 7})"));
  ASSERT_TRUE(action.ok()) << action.message();
  EXPECT_EQ(toJson(action.value()), json::parse(R"({"action": "conditions", "preset": "flaky",
      "delayMs": 500, "jitterMs": 1000, "unansweredPercent": 20, "outOfRange": false,
      "seed": 7})"));
  auto changed =
      parsePhoneAction(json::parse(R"({"action": "conditions", "preset": "slow", "delayMs": 10})"));
  ASSERT_TRUE(changed.ok()) << changed.message();
  const LinkConditions& c = std::get<PhoneConditions>(changed.value()).conditions;
  EXPECT_EQ(c.delay, std::chrono::milliseconds(10));
  EXPECT_EQ(c.jitter, std::chrono::milliseconds(400));
  // The range runs from the delay to the delay plus the jitter: 10 ms given here and 400 ms kept
  // from "slow" make 10 to 410 ms.
  EXPECT_EQ(describe(changed.value()), "phone: link custom: answers after 10-410 ms");
  // With neither a preset nor any field, the action must equal a default-constructed
  // LinkConditions.
  auto good = parsePhoneAction(json::parse(R"({"action": "conditions"})"));
  ASSERT_TRUE(good.ok()) << good.message();
  EXPECT_EQ(std::get<PhoneConditions>(good.value()).conditions, LinkConditions{});
}

// Here the message arrives as JSON text inside a string. The test looks at the kind of the value,
// because 1 and 1.0 are equal as numbers and a comparison by value would not notice a real turned
// into an integer.
TEST(Scenario, RawMessageTextKeepsRealsApartFromIntegers) {
  auto action = parsePhoneAction(json::parse(R"({"action": "message", "text": "{\"n\": 1.0}"})"));
  ASSERT_TRUE(action.ok()) << action.message();
  const auto& raw = std::get<PhoneRawMessage>(action.value());
  EXPECT_EQ(raw.message->get("n").kind(), PlistValue::Kind::kReal);
}

// One refused scenario. The name becomes part of the test's name, so it must be unique in the
// table and hold only letters, digits or underscores. The error is a fragment to be found in the
// message, not the whole message.
struct BadScenario {
  const char* name;
  const char* json;
  const char* error;
};

class ScenarioRefusals : public testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioRefusals, AreRefusedBeforeAnyStepRuns) {
  const auto& c = GetParam();
  // json::parse throws on malformed text, so each row must be well-formed JSON that breaks a rule
  // of scenarios, not of JSON syntax.
  auto steps = parseScenario(json::parse(c.json));
  EXPECT_FALSE(steps.ok());
  EXPECT_NE(steps.message().find(c.error), std::string::npos) << steps.message();
}

// Steps are counted from 1 in the messages: in BadInputLater the first step is valid and the row
// of -1 in the second is reported as "step 2", refusing the whole list. DelayTooLong sits just
// past its limit, 60001 against 60000.
INSTANTIATE_TEST_SUITE_P(
    Table, ScenarioRefusals,
    testing::Values(
        BadScenario{"NotAList", R"({"input": {"type": "back"}})", "JSON array"},
        BadScenario{"TwoKinds", R"([{"input": {"type": "back"}, "phone": {"action": "login"}}])",
                    "step 1: needs exactly one"},
        BadScenario{"BadInputLater",
                    R"([{"input": {"type": "back"}}, {"input": {"type": "tapRow", "row": -1,
                        "table": "T"}}])",
                    "step 2: input: \"row\" must be a whole number"},
        BadScenario{"OpenUnknownScreen",
                    R"([{"input": {"type": "openScreen", "identifier": "Kestrava",
                        "serviceOrderNo": "SO1", "segmentNo": "2"}}])",
                    "\"identifier\" must be one of"},
        BadScenario{"OpenWithRecordAndSegment",
                    R"([{"input": {"type": "openScreen", "identifier": "WorkSite",
                        "serviceOrderNo": "SO1", "context": {}}}])",
                    "either \"context\" or"},
        BadScenario{"OpenWithoutSegment",
                    R"([{"input": {"type": "openScreen", "identifier": "WorkSite",
                        "serviceOrderNo": "SO1"}}])",
                    "\"segmentNo\" is missing"},
        BadScenario{"UnknownAction", R"([{"phone": {"action": "explode"}}])",
                    "\"action\" must be one of"},
        BadScenario{"NonDictionaryMessage", R"([{"phone": {"action": "message", "message": [1]}}])",
                    "must be a dictionary"},
        BadScenario{"UnknownPreset", R"([{"phone": {"action": "conditions", "preset": "fast"}}])",
                    "\"preset\" must be one of \"good\", \"slow\", \"flaky\", \"out-of-range\""},
        BadScenario{"DelayTooLong", R"([{"phone": {"action": "conditions", "delayMs": 60001}}])",
                    "\"delayMs\" must be a whole number from 0 to 60000"},
        BadScenario{"ShareOver100",
                    R"([{"phone": {"action": "conditions", "unansweredPercent": 120}}])",
                    "\"unansweredPercent\" must be a whole number from 0 to 100"},
        BadScenario{"OutOfRangeNotBoolean",
                    R"([{"phone": {"action": "conditions", "outOfRange": "yes"}}])",
                    "\"outOfRange\" must be true or false"},
        BadScenario{"ConditionsUnknownField",
                    R"([{"phone": {"action": "conditions", "latency": 5}}])",
                    "unknown field \"latency\""},
        BadScenario{"NoSetting", R"([{"settings": {}}])",
                    "step 1: watch settings: \"increaseContrast\" is missing"},
        BadScenario{"UnknownSetting", R"([{"settings": {"increaseContrast": true, "zoom": 2}}])",
                    "unknown field \"zoom\""},
        BadScenario{"TimeoutOnInput", R"([{"input": {"type": "back"}, "timeoutMs": 5}])",
                    "belongs to a \"wait\""},
        BadScenario{"NegativeTimeout", R"([{"wait": {}, "timeoutMs": -5}])", "timeoutMs"},
        BadScenario{"UnknownField", R"([{"input": {"type": "back", "force": true}}])",
                    "unknown field \"force\""}),
    [](const testing::TestParamInfo<BadScenario>& param) { return std::string(param.param.name); });

// A script nested far deeper than any screen is refused as a whole, with the file named.
TEST(Scenario, ScriptNestedTooDeeplyIsRefused) {
  const std::string path = ::testing::TempDir() + "/deep-scenario.json";
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before loadScenario opens it. The brackets balance, so the depth of 20000, far over
  // the limit of 256, is what gets the script refused.
  std::ofstream(path) << R"([{"wait": {"a": )" << std::string(20000, '[') << std::string(20000, ']')
                      << "}}]";
  auto steps = loadScenario(path);
  ASSERT_FALSE(steps.ok());
  EXPECT_NE(steps.message().find(path), std::string::npos) << steps.message();
  EXPECT_NE(steps.message().find("nested deeper than 256"), std::string::npos) << steps.message();
}

TEST(ScenarioRecorder, RefusesAMissingFolderAndNeverClaimsAFailedRecording) {
  const auto refused = ScenarioRecorder::checkWritable("/nonexistent-kestrava-folder/run.json");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("cannot record to /nonexistent-kestrava-folder/run.json"),
            std::string::npos)
      << refused.message();

  // The process id in the name keeps test processes running at the same time out of each other's
  // folder, which matters because the folder must be empty below and is deleted later.
  const auto dir = std::filesystem::path(::testing::TempDir()) /
                   ("kestrava-recording-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "run.json").string();
  ASSERT_TRUE(ScenarioRecorder::checkWritable(path).ok());
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "the check leaves nothing behind";

  ScenarioRecorder recorder(path);
  EXPECT_FALSE(recorder.written()) << "nothing is recorded yet";
  ASSERT_TRUE(recorder.record(json::object(), WatchInput(GoBack{})));
  EXPECT_TRUE(recorder.written());
  // The file is read while the recorder is still alive and before finish, so it must already be a
  // complete JSON array after a single record call.
  std::ifstream in(path);
  auto read = parseScenario(json::parse(in));
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read.value().size(), 2u) << "a wait for the screens, then the input";

  // Removing the folder leaves the recorder nowhere to write, so finish must fail and written()
  // must drop from true back to false, even though the earlier record succeeded.
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(recorder.finish(json::object()));
  EXPECT_FALSE(recorder.written()) << "a later failure is not forgotten";
}

// "active" is an index into "stack" counted from 0, so 1 makes "Kestrava" the active screen.
// Patterns name "activeScreen" and "identifiers", which are not keys here but are derived from the
// stack before matching. Changing the titles, the number of objects or the alpha value alters what
// the table below expects.
const json kSnapshot = json::parse(R"({
  "sequence": 9, "active": 1, "alert": null, "textInput": null,
  "stack": [
    {"identifier": "Home", "objects": []},
    {"identifier": "Kestrava", "objects": [
      {"name": "Button1", "kind": "button", "title": "Clock Out", "alpha": 1.0},
      {"name": "Table", "kind": "table", "rows": [{"objects": []}, {"objects": []}]}]}]
})");

struct MatchCase {
  const char* name;
  const char* pattern;
  bool matches;
};

class SnapshotPatterns : public testing::TestWithParam<MatchCase> {};

TEST_P(SnapshotPatterns, MatchAsDocumented) {
  const auto& c = GetParam();
  EXPECT_EQ(snapshotMatches(json::parse(c.pattern), kSnapshot), c.matches) << c.pattern;
}

// Objects match on the keys the pattern gives, so {} accepts the table object, but a key absent
// from the snapshot fails even when false is asked for, as in MissingKey. Plain arrays must agree
// in length: ["Home"] fails against two screens. "$contains" asks for some matching element in an
// array and for a substring in a string, so "Out" is found in "Clock Out". Numbers compare by
// value, so 1 matches 1.0.
INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotPatterns,
    testing::Values(
        MatchCase{"ActiveScreen", R"({"activeScreen": {"identifier": "Kestrava"}})", true},
        MatchCase{"OtherActiveScreen", R"({"activeScreen": {"identifier": "Home"}})", false},
        MatchCase{"Identifiers", R"({"identifiers": ["Home", "Kestrava"]})", true},
        MatchCase{"IdentifiersArePrefixOnlyWhenExact", R"({"identifiers": ["Home"]})", false},
        MatchCase{"NoAlert", R"({"alert": null})", true},
        MatchCase{"MissingKey", R"({"activeScreen": {"busy": false}})", false},
        MatchCase{
            "ContainsObject",
            R"({"activeScreen": {"objects": {"$contains": {"title": {"$contains": "Out"}}}}})",
            true},
        MatchCase{"ContainsNothing",
                  R"({"activeScreen": {"objects": {"$contains": {"title": "Clock In"}}}})", false},
        MatchCase{"NumbersByValue", R"({"activeScreen": {"objects": [{"alpha": 1}, {}]}})", true},
        MatchCase{"SequenceIsNotMatched", R"({"sequence": 9})", false}),
    [](const testing::TestParamInfo<MatchCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kestrava::sim
