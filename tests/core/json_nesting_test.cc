// The nesting check: its limit exact for JSON and CBOR, its work one event per value however wide
// the document, and the JSON reader built on it reading wide documents whole.
#include "core/json_nesting.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/json_text.h"

namespace kestrava {
namespace {

using nlohmann::json;

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// wide is an input body with n empty objects in one list.
std::string wide(std::size_t n) {
  std::string items;
  for (std::size_t i = 0; i < n; ++i) items += i == 0 ? "{}" : ", {}";
  return R"({"type": "back", "x": [)" + items + "]}";
}

const char* verdictName(JsonNesting verdict) {
  switch (verdict) {
    case JsonNesting::kWithin:
      return "within";
    case JsonNesting::kTooDeep:
      return "too deep";
    case JsonNesting::kMalformed:
      return "malformed";
  }
  return "?";
}

TEST(JsonNesting, TellsWithinFromTooDeepFromMalformed) {
  struct Case {
    std::string text;
    JsonNesting verdict;
  };
  const Case cases[] = {
      {"1", JsonNesting::kWithin},
      {nested(3), JsonNesting::kWithin},
      {nested(4), JsonNesting::kTooDeep},
      {R"({"a": [{}], "b": {"c": []}})", JsonNesting::kWithin},
      {R"({"a": [{"b": []}]})", JsonNesting::kTooDeep},
      // Siblings each at the limit: the depth goes back down as containers close.
      {"[" + nested(2) + ", " + nested(2) + ", {\"a\": [1]}]", JsonNesting::kWithin},
      {"[" + nested(2) + ", " + nested(3) + "]", JsonNesting::kTooDeep},
      // Whichever comes first in the text decides.
      {"[[[[1, x", JsonNesting::kTooDeep},
      {"[[x, [[[1]]]]]", JsonNesting::kMalformed},
      {"[[[1]]", JsonNesting::kMalformed},
      {"[1] 2", JsonNesting::kMalformed},
      {"", JsonNesting::kMalformed},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(verdictName(checkJsonNesting(c.text, 3).verdict), verdictName(c.verdict))
        << c.text;
  }
}

TEST(JsonNesting, ChecksCborToTheSameLimit) {
  EXPECT_EQ(checkCborNesting(json::to_cbor(json::parse(nested(3))), 3).verdict,
            JsonNesting::kWithin);
  EXPECT_EQ(checkCborNesting(json::to_cbor(json::parse(nested(4))), 3).verdict,
            JsonNesting::kTooDeep);
  EXPECT_EQ(checkCborNesting({0x82, 0x01}, 3).verdict, JsonNesting::kMalformed);  // cut short
}

// The work is one event per value, key and container end: a list ten times longer costs ten times
// the events, and a document too deep is given up at the first level past the limit.
TEST(JsonNesting, WorkGrowsWithTheDocumentNotItsSquare) {
  const std::size_t empty = checkJsonNesting(wide(0), kMaxJsonDepth).events;
  for (std::size_t n : {1'000, 10'000, 100'000}) {
    const JsonNestingCheck check = checkJsonNesting(wide(n), kMaxJsonDepth);
    EXPECT_EQ(check.verdict, JsonNesting::kWithin) << n;
    EXPECT_EQ(check.events, empty + 2 * n) << n << " empty objects each open and close once";
  }
  EXPECT_EQ(checkJsonNesting(nested(100'000), kMaxJsonDepth).events, kMaxJsonDepth + 1);
}

// A body of 100,000 objects in one list: a reader that went back over the list after each object
// would take some 5 * 10^9 steps for it.
TEST(JsonText, ReadsAWideBodyWhole) {
  auto body = parseJsonText(wide(100'000));
  ASSERT_TRUE(body.ok()) << body.message();
  EXPECT_EQ(body.value()["x"].size(), 100'000u);

  const std::string atLimit = "[" + std::string(1000, ' ') + nested(kMaxJsonDepth - 1) + "]";
  EXPECT_TRUE(parseJsonText(atLimit).ok());
  EXPECT_EQ(parseJsonText("[" + nested(kMaxJsonDepth) + "]", "body.json").message(),
            "body.json: malformed JSON: nested deeper than 256 levels");
}

}  // namespace
}  // namespace kestrava
