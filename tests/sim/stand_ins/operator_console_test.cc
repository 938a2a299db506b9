// kestrava-phone's console: the lines it reads as phone actions, and what they do to the stand-in.
#include "sim/stand_ins/operator_console.h"

#include <gtest/gtest.h>

#include "tests/sim/stand_ins/fake_phone_peer.h"
#include "tests/sim/stand_ins/plist_json.h"

namespace kestrava::sim {
namespace {

// The words read as the actions the API and scenario files take, written as their JSON.
TEST(OperatorCommands, ReadAsThePhoneActionsTheyName) {
  struct Case {
    const char* line;
    const char* action;  // the JSON of the action read
  };
  for (const auto& c : {
           Case{"login", R"({"action": "login"})"},
           Case{" logout ", R"({"action": "logout"})"},
           Case{"reset Shift over", R"({"action": "reset", "message": "Shift over"})"},
           Case{"restart", R"({"action": "restart"})"},
           Case{"internet off", R"({"action": "internet", "available": false})"},
           Case{"reachable on", R"({"action": "reachable", "reachable": true})"},
       }) {
    const auto read = parseConsoleLine(c.line);
    ASSERT_TRUE(read.ok()) << c.line << ": " << read.message();
    const auto* action = std::get_if<PhoneAction>(&read.value());
    ASSERT_TRUE(action) << c.line;
    // Compared as JSON values, so the order of the keys and the spacing don't matter.
    EXPECT_EQ(toJson(*action), nlohmann::json::parse(c.action)) << c.line;
  }
  const auto conditions = parseConsoleLine("conditions slow seed=4");
  ASSERT_TRUE(conditions.ok());
  const auto* set = std::get_if<PhoneAction>(&conditions.value());
  ASSERT_TRUE(set && std::holds_alternative<PhoneConditions>(*set));
  EXPECT_EQ(std::get<PhoneConditions>(*set).conditions.seed, 4u);
  // The word alone asks for the present conditions, while with settings after it, as above, it is
  // an action that changes them. A blank line is neither, and no error.
  EXPECT_TRUE(std::holds_alternative<ConsoleQuestion>(parseConsoleLine("conditions").value()));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(parseConsoleLine("  ").value()));
}

TEST(OperatorCommands, DriveTheStandIn) {
  auto data = parsePhoneDataSet(
      R"({"EmployeeObj": {"IsClockedIn": "true"}, "SettingsObj": {}, "segments": []})", "c.json");
  ASSERT_TRUE(data.ok()) << data.message();
  testing::FakePhonePeer peer;
  PhoneStandIn phone(peer, std::move(data).value(), makeFixedWatchTexts({}));

  const auto run = [&phone](std::string_view line) {
    // The callback tells the command whether a watch is connected, which decides how the answer is
    // worded; here one always is.
    return runOperatorCommand(phone, line, [] { return true; });
  };
  // Spaces and a carriage return around the command are ignored.
  EXPECT_EQ(run("  logout \r"), "logged out; the watch was reset");
  EXPECT_EQ(run("login"), "login sent");
  EXPECT_EQ(run("reset Shift over"), "reset sent");
  EXPECT_EQ(run("restart"), "restart sent");
  const auto messages = peer.messages();
  // One message for each of the four commands, in the order typed: the logout's reset is at 0, the
  // login at 1, the reset with its text at 2 and the restart at 3.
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
  // Internet and reachable are off from the lines above, clocked in comes from IsClockedIn in the
  // data, and the link reads out-of-range because of reachable off.
  EXPECT_EQ(run("status"),
            "logged in: yes, internet: off, reachable: no, clocked in: yes, meal: no, segments: 0, "
            "link: out-of-range");

  // The link: unreachable is out of range; another preset brings the phone back.
  EXPECT_EQ(run("conditions"), "link out-of-range: the watch finds the phone unreachable");
  EXPECT_EQ(run("conditions slow seed=4"), "link slow: answers after 1800-2200 ms");
  EXPECT_EQ(phone.linkConditions().seed, 4u);
  // Asking for the conditions told the peer nothing; the slow preset added the single true.
  EXPECT_EQ(peer.reachability(), (std::vector<bool>{false, true}));
  EXPECT_EQ(run("conditions fast"),
            "conditions refused: no link preset \"fast\" (there are good, slow, flaky, "
            "out-of-range)");
  // A refused line leaves the conditions as they were.
  EXPECT_EQ(presetName(phone.linkConditions()), "slow");

  EXPECT_EQ(run("internet maybe"), "internet needs on or off");
  EXPECT_EQ(run(""), "");
  // A login takes no further words, unlike reset, whose remaining words become its message. The
  // rfind from position 0 checks the start of the answer alone.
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
  const auto alone = [] { return false; };
  struct Case {
    const char* line;
    const char* answer;
  };
  // The cases share one phone and logout comes last, which the check after the loop relies on.
  // Login and logout also change the phone's own state, so their answers report that part as done;
  // for reset and restart there is just the failed delivery to report.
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
