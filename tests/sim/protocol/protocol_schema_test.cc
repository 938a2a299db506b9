// The protocol schema's table of cases (tests/sim/data/protocol_cases.json), which the validator
// test also reads: what it says of each case is what the checker finds, so that the schema and the
// checker take and refuse the same messages.
#include "sim/protocol/protocol_schema.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "core/plist_json.h"
#include "sim/protocol/protocol_check.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;

PlistDictionaryPtr dictOf(const json& tagged) {
  auto parsed = dictionaryFromTaggedJson(tagged);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  return parsed.ok() ? parsed.value() : PlistDictionary::make();
}

TEST(ProtocolSchema, TheCaseTableSaysWhatTheCheckerFinds) {
  std::ifstream file(KESTRAVA_PROTOCOL_CASES);
  ASSERT_TRUE(file) << KESTRAVA_PROTOCOL_CASES;
  const json cases = json::parse(file);
  ASSERT_FALSE(cases.empty());
  for (const json& c : cases) {
    SCOPED_TRACE(c.at("case").get<std::string>());
    const auto findings = c.contains("message")
                              ? checkPhoneMessage(*dictOf(c["message"]))
                              : checkReply(*dictOf(c.at("request")), *dictOf(c.at("reply")));
    std::set<std::string> kinds;
    for (const auto& f : findings) kinds.insert(f.kind);
    if (c.at("finding").is_null()) {
      EXPECT_TRUE(findings.empty())
          << "the table says the watch finds nothing; first finding: " << findings.front().text;
    } else {
      EXPECT_EQ(kinds, std::set<std::string>{c["finding"].get<std::string>()})
          << "the table names the one kind of finding the watch makes";
    }
  }
}

}  // namespace
}  // namespace kestrava::sim
