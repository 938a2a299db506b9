// kestrava-sim's command line: every option reaches its setting, and a refused one is named.
#include "sim/sim_options.h"

#include <gtest/gtest.h>

namespace kestrava::sim {
namespace {

// Passes argument lists, without the program's name, to the command line parser and checks the
// settings that result or the message of a refusal. Accepted lists are checked field by field, and
// an empty list gives the defaults to compare with. Refused ones sit in a table covering bad
// values, missing values and options that do not go together. The usage text is checked against a
// list of option names kept here.
TEST(SimOptions, DefaultsServeTheDemoOnLoopback) {
  auto parsed = parseSimOptions({});
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(parsed->server.port, 8080);
  EXPECT_EQ(parsed->server.host, "127.0.0.1");
  EXPECT_FALSE(parsed->server.allowRemote);
  EXPECT_FALSE(parsed->server.staticDir.empty());
  EXPECT_TRUE(parsed->simulator.echoLog);
  EXPECT_TRUE(parsed->simulator.phoneSocket.empty());
  EXPECT_TRUE(parsed->scriptPath.empty());
  EXPECT_FALSE(parsed->help);
}

// Values are given both as a separate argument and after an equals sign, since both forms must
// work. Port 0 is the lowest value accepted.
TEST(SimOptions, EveryOptionReachesItsSetting) {
  auto parsed =
      parseSimOptions({"--port", "0", "--host=::1", "--allow-remote", "--phone", "p.sock", "--data",
                       "d.json", "--geocoder", "http://127.0.0.1:9/maps/api/", "--script=s.json",
                       "--record", "r.json", "--static", "/srv/page", "--quiet"});
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(parsed->server.port, 0);
  EXPECT_EQ(parsed->server.host, "::1");
  EXPECT_TRUE(parsed->server.allowRemote);
  EXPECT_EQ(parsed->simulator.phoneSocket, "p.sock");
  EXPECT_EQ(parsed->simulator.dataPath, "d.json");
  EXPECT_EQ(parsed->simulator.geocoderAddress, "http://127.0.0.1:9/maps/api/");
  EXPECT_EQ(parsed->scriptPath, "s.json");
  EXPECT_EQ(parsed->simulator.recordPath, "r.json");
  EXPECT_EQ(parsed->server.staticDir, "/srv/page");
  EXPECT_FALSE(parsed->simulator.echoLog);
  // The short form of --help works alone.
  EXPECT_TRUE(parseSimOptions({"-h"})->help);
}

TEST(SimOptions, ChaosTakesItsSeedStepsAndTrace) {
  auto parsed = parseSimOptions({"--chaos", "7", "--steps=50", "--trace"});
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(parsed->chaosSeed, 7u);
  EXPECT_EQ(parsed->chaosSteps, 50u);
  EXPECT_TRUE(parsed->chaosTrace);
  EXPECT_FALSE(parseSimOptions({})->chaosSeed);
}

TEST(SimOptions, LintOnlyRunsAPhoneOrAScenario) {
  // A phone socket and a script may be given together here, though --chaos accepts neither.
  auto parsed = parseSimOptions({"--lint-only", "--phone", "p.sock", "--script", "s.json"});
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_TRUE(parsed->lintOnly);
  EXPECT_EQ(parsed->simulator.phoneSocket, "p.sock");
  EXPECT_FALSE(parseSimOptions({})->lintOnly);
}

// Each is given alone, because the two refuse each other and other modes, as the table of refusals
// below shows.
TEST(SimOptions, ProtocolSchemaAndDocAreOutputsOfTheirOwn) {
  EXPECT_TRUE(parseSimOptions({"--protocol-schema"})->protocolSchema);
  EXPECT_TRUE(parseSimOptions({"--protocol-doc"})->protocolDoc);
  EXPECT_FALSE(parseSimOptions({})->protocolSchema);
  EXPECT_FALSE(parseSimOptions({})->protocolDoc);
}

TEST(SimOptions, RefusalsNameTheOption) {
  struct Case {
    std::vector<std::string> args;
    // Text the message must contain; for a clash it is the option that does not fit, not the mode
    // it clashes with.
    const char* named;
  };
  // 65536 is one past the highest port. An empty value after the equals sign is refused like a
  // missing one. The geocoder's address fails once for its scheme and once for lacking the final
  // slash. --steps and --trace need --chaos beside them.
  const Case cases[] = {
      {{"--port", "65536"}, "--port"},
      {{"--port", "eighty"}, "--port"},
      {{"--port", "-1"}, "--port"},
      {{"--data"}, "--data"},
      {{"--record="}, "--record"},
      {{"--socket", "s"}, "--socket"},
      {{"scenario.json"}, "scenario.json"},
      {{"--geocoder", "ftp://h/maps/api/"}, "--geocoder"},
      {{"--geocoder", "https://h/maps/api"}, "--geocoder"},
      {{"--chaos", "seven"}, "--chaos"},
      {{"--steps", "10"}, "--steps"},
      {{"--trace"}, "--trace"},
      {{"--chaos", "1", "--steps", "0"}, "--steps"},
      {{"--chaos", "1", "--script", "s.json"}, "--script"},
      {{"--chaos", "1", "--phone", "p.sock"}, "--phone"},
      {{"--chaos", "1", "--lint-only"}, "--lint-only"},
      {{"--protocol-schema", "--lint-only"}, "--lint-only"},
      {{"--protocol-doc", "--script", "s.json"}, "--script"},
      {{"--protocol-doc", "--protocol-schema"}, "--protocol-schema"},
  };
  for (const auto& c : cases) {
    auto parsed = parseSimOptions(c.args);
    // The first argument labels a failure, so no row may have an empty list.
    EXPECT_FALSE(parsed.ok()) << c.args[0];
    EXPECT_NE(parsed.message().find(c.named), std::string::npos) << parsed.message();
  }
}

TEST(SimOptions, HelpListsEveryOption) {
  const std::string usage = simUsage();
  // This list is kept by hand: a new option is checked only once it is added here.
  for (const char* option :
       {"--port", "--host", "--allow-remote", "--phone", "--data", "--geocoder", "--script",
        "--record", "--lint-only", "--protocol-schema", "--protocol-doc", "--chaos", "--steps",
        "--trace", "--static", "--quiet", "--help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kestrava::sim
