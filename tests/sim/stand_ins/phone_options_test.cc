// kestrava-phone's command line and the operator commands it reads on standard input.
#include "sim/stand_ins/phone_options.h"

#include <gtest/gtest.h>

#include "tests/sim/stand_ins/fake_phone_peer.h"
#include "tests/sim/stand_ins/plist_json.h"

namespace kestrava::sim {
namespace {

// Checks the two text interfaces of the phone program: its argument list, read by
// parsePhoneOptions, and its console lines, run by runOperatorCommand on a live PhoneStandIn. The
// command-line cases are rows of a table, each giving either the expected options or a part of the
// refusal. The console tests attach the phone to a FakePhonePeer, which records messages and
// reachability, so a command is judged by its answer, by what reached the peer and by the phone's
// state. Commands within a console test build on each other, so their order matters.
struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  std::string socket, data;
  const char* error = nullptr;  // a part of the refusal: the option or argument named
  bool help = false;
  const char* link = nullptr;  // the link's conditions given, described
};

void PrintTo(const OptionsCase& c, std::ostream* os) {
  *os << c.name;
}

class OptionsTable : public ::testing::TestWithParam<OptionsCase> {};

// A row with an error is finished once the refusal names the culprit, because a refused result has
// no options to compare.
TEST_P(OptionsTable, ReadsTheCommandLine) {
  const OptionsCase& c = GetParam();
  const auto result = parsePhoneOptions(c.args);
  if (c.error) {
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.message().find(c.error), std::string::npos) << result.message();
    return;
  }
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->socketPath, c.socket);
  // An empty data field in a row stands for the default: without --data the program falls back to
  // the demo data.
  EXPECT_EQ(result->dataPath, c.data.empty() ? demoDataPath() : c.data);
  EXPECT_EQ(result->help, c.help);
  // Presence is asserted first because the next step dereferences the optional. Without
  // --conditions it must stay unset.
  ASSERT_EQ(result->conditions.has_value(), c.link != nullptr);
  if (c.link) {
    EXPECT_EQ(describe(*result->conditions), c.link);
  }
}

// A value may follow its option as the next argument or after an equals sign. A missing value and
// an empty one, as in "--socket=", are both refused with the option's name. A refused preset is
// reported together with the option that carried it.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsTable,
    ::testing::Values(OptionsCase{"Nothing", {}, "", ""},
                      OptionsCase{"Both",
                                  {"--socket", "/run/p.sock", "--data", "d.json"},
                                  "/run/p.sock",
                                  "d.json"},
                      OptionsCase{"WithEquals", {"--data=d.json", "--socket=s"}, "s", "d.json"},
                      OptionsCase{"Help", {"--help"}, "", "", nullptr, true},
                      OptionsCase{"Unknown", {"--port", "80"}, "", "", "--port"},
                      OptionsCase{"Positional", {"d.json"}, "", "", "d.json"},
                      OptionsCase{"NoValue", {"--data"}, "", "", "--data"},
                      OptionsCase{"EmptyValue", {"--socket="}, "", "", "--socket"},
                      OptionsCase{"Conditions",
                                  {"--conditions=flaky seed=3"},
                                  "",
                                  "",
                                  nullptr,
                                  false,
                                  "flaky: answers after 500-1500 ms, 20 % never answered (seed 3)"},
                      OptionsCase{"BadConditions",
                                  {"--conditions", "fast"},
                                  "",
                                  "",
                                  "--conditions: no link preset \"fast\""}),
    [](const ::testing::TestParamInfo<OptionsCase>& param) { return param.param.name; });

TEST(PhoneOptions, UsageNamesEveryOptionAndTheDemoData) {
  const std::string usage = phoneUsage("kestrava-phone");
  for (const char* part : {"kestrava-phone", "--socket PATH", "--data FILE", "--conditions TEXT",
                           "--help", "SIGINT"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  EXPECT_NE(usage.find(demoDataPath()), std::string::npos);
}

// One phone goes through the whole sequence. The peer's messages are never cleared here, so their
// indexes follow the order of the commands: 0 for logout, 1 for login, 2 for reset and 3 for
// restart.
TEST(OperatorCommands, DriveTheStandIn) {
  auto data = parsePhoneDataSet(
      R"({"EmployeeObj": {"IsClockedIn": "true"}, "SettingsObj": {}, "segments": []})", "c.json");
  ASSERT_TRUE(data.ok()) << data.message();
  testing::FakePhonePeer peer;
  PhoneStandIn phone(peer, std::move(data).value(), makeFixedWatchTexts({}));

  // The last argument tells the command whether a watch is connected. Here it says yes each time,
  // so the answers report messages as sent.
  const auto run = [&phone](std::string_view line) {
    return runOperatorCommand(phone, line, [] { return true; });
  };
  // Blanks around the command and a trailing carriage return are dropped, so a line typed on a
  // terminal with CR line ends still matches.
  EXPECT_EQ(run("  logout \r"), "logged out; the watch was reset");
  EXPECT_EQ(run("login"), "login sent");
  // The rest of the line after the command, with its inner space and capital kept, becomes Msg in
  // message 2.
  EXPECT_EQ(run("reset Shift over"), "reset sent");
  EXPECT_EQ(run("restart"), "restart sent");
  const auto messages = peer.messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_TRUE(messages[1]->contains("EmployeeObj"));
  EXPECT_EQ(testing::toJson(PlistValue(messages[2])),
            nlohmann::json::parse(R"({"Method": "resetwatch", "Msg": "Shift over"})"));
  EXPECT_EQ(testing::toJson(PlistValue(messages[3])),
            nlohmann::json::parse(R"({"Method": "RestartWatch"})"));

  EXPECT_EQ(run("internet off"), "internet off");
  EXPECT_FALSE(phone.status().internetAvailable);
  EXPECT_EQ(run("reachable off"), "reachable off");
  EXPECT_EQ(peer.reachability(), std::vector<bool>{false});
  // "reachable off" also shows up as the link preset out-of-range, so the two commands work on one
  // shared state. The clocked-in value comes from the string "true" in the data.
  EXPECT_EQ(run("status"),
            "logged in: yes, internet: off, reachable: no, clocked in: yes, meal: no, segments: 0, "
            "link: out-of-range");

  // The link: unreachable is out of range; another preset brings the phone back.
  EXPECT_EQ(run("conditions"), "link out-of-range: the watch finds the phone unreachable");
  EXPECT_EQ(run("conditions slow seed=4"), "link slow: answers after 1800-2200 ms");
  EXPECT_EQ(phone.linkConditions().seed, 4u);
  // Choosing slow made the phone reachable again, which the peer sees as a second change: false
  // from "reachable off", then true.
  EXPECT_EQ(peer.reachability(), (std::vector<bool>{false, true}));
  EXPECT_EQ(run("conditions fast"),
            "conditions refused: no link preset \"fast\" (there are good, slow, flaky, "
            "out-of-range)");
  // A refused preset leaves the earlier conditions in force.
  EXPECT_EQ(presetName(phone.linkConditions()), "slow");

  EXPECT_EQ(run("internet maybe"), "internet needs on or off");
  EXPECT_EQ(run(""), "");
  // login takes no argument, so extra words make the line unknown instead of being ignored. The
  // answer quotes the whole line.
  EXPECT_EQ(run("login now").rfind("unknown command \"login now\"", 0), 0u);
  EXPECT_NE(run("help").find("reachable on|off"), std::string::npos);
  EXPECT_NE(run("help").find("conditions [good|slow|flaky|out-of-range]"), std::string::npos);
}

// With no watch connected the messages go nowhere: the console must not claim they were sent.
TEST(OperatorCommands, SayWhenNoWatchTakesTheMessage) {
  auto data = parsePhoneDataSet(
      R"({"EmployeeObj": {"IsClockedIn": "true"}, "SettingsObj": {}, "segments": []})", "c.json");
  ASSERT_TRUE(data.ok()) << data.message();
  testing::FakePhonePeer peer;
  PhoneStandIn phone(peer, std::move(data).value(), makeFixedWatchTexts({}));
  // Reports that no watch is connected, which changes the wording of the answers but does not stop
  // the commands from running.
  const auto alone = [] { return false; };
  struct Case {
    const char* line;
    const char* answer;
  };
  // logout comes last on purpose: the check after the loop needs the phone logged out, and login
  // would undo it.
  for (const auto& [line, answer] : {
           Case{"login", "logged in on the phone; the login was not delivered: no watch connected"},
           Case{"reset", "not delivered: no watch connected"},
           Case{"restart", "not delivered: no watch connected"},
           Case{"logout", "logged out; the reset was not delivered: no watch connected"},
       }) {
    EXPECT_EQ(runOperatorCommand(phone, line, alone), answer) << line;
  }
  EXPECT_FALSE(phone.status().loggedIn) << "the phone's own state still follows the operator";
}

}  // namespace
}  // namespace kestrava::sim
