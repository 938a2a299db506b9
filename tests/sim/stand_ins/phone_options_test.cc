// kestrava-phone's command line.
#include "sim/stand_ins/phone_options.h"

#include <gtest/gtest.h>

#include "sim/stand_ins/phone_data_set.h"

namespace kestrava::sim {
namespace {

// A row either sets error, and then just the refusal is checked, or gives the values that the
// parsed options must have.
struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  // An empty data stands for the demo data path, while an empty socket is expected as it is.
  std::string socket, data;
  const char* error = nullptr;  // a part of the refusal: the option or argument named
  bool help = false;
  const char* link = nullptr;  // the link's conditions given, described
};

// GoogleTest finds this by argument type when it reports a failing row, and so prints the row's
// name instead of its bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) {
  *os << c.name;
}

class OptionsTable : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(OptionsTable, ReadsTheCommandLine) {
  const OptionsCase& c = GetParam();
  const auto result = parsePhoneOptions(c.args);
  if (c.error) {
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.message().find(c.error), std::string::npos) << result.message();
    // A refused result holds no options, so the comparisons below must not run for it.
    return;
  }
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->socketPath, c.socket);
  EXPECT_EQ(result->dataPath, c.data.empty() ? demoDataPath() : c.data);
  EXPECT_EQ(result->help, c.help);
  // Conditions must be present exactly when the row describes them. ASSERT ends the test on a
  // mismatch, before the dereference below.
  ASSERT_EQ(result->conditions.has_value(), c.link != nullptr);
  if (c.link) {
    EXPECT_EQ(describe(*result->conditions), c.link);
  }
}

// Leaving out --socket is accepted and gives an empty path, but "--socket=" is refused. The text
// of --conditions is a single argument, spaces included: "flaky seed=3" must come out as the flaky
// preset with seed 3.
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
  // The path is taken from demoDataPath() and not written out, so the check holds wherever the
  // demo data lies.
  EXPECT_NE(usage.find(demoDataPath()), std::string::npos);
}

}  // namespace
}  // namespace kestrava::sim
