// The inspector's lines: long bodies and log texts shown truncated with their size, the kept
// lines within their byte budget, and the geocoding key hidden in whatever is shown.
#include "sim/protocol/inspector.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace kestrava::sim {
namespace {

using nlohmann::json;

// Feeds an Inspector with oversized messages and log texts, then reads back what it kept. bodyOf
// makes a dictionary with one entry, whose JSON is the fill plus the 10 bytes of {"big":""}, so a
// test can work out a body's exact size. Each test sets its own limits, records through
// recordMessage or recordLog, and checks the result as parsed lines, as raw texts or through an
// observer.
PlistValue bodyOf(std::size_t size, char fill = 'x') {
  return PlistValue(PlistDictionary::make({{"big", std::string(size, fill)}}));
}

TEST(Inspector, ShowsTheStartOfALongBodyWithItsSize) {
  // The line and byte limits are far above what this test records, so only bodyBytes has an
  // effect.
  Inspector inspector(InspectorLimits{.lines = 10, .bytes = 1 << 20, .bodyBytes = 1000});
  std::string heard;
  inspector.addObserver([&](const std::string& text) { heard = text; });
  inspector.recordMessage(kPhoneToWatch, "reply", 7, bodyOf(5000));
  const json line = inspector.lines().back();
  ASSERT_TRUE(line["body"].is_string()) << line.dump();
  const std::string shown = line["body"];
  EXPECT_EQ(shown.rfind(R"({"big":"xxx)", 0), 0u) << shown;
  // The shown text may pass the 1000-byte limit by less than ten bytes, which leaves room for a
  // short mark at the cut.
  EXPECT_LT(shown.size(), 1010u);
  EXPECT_EQ(line["bodyTruncated"], true);
  // The size is that of the whole body, not of the shown part: 5000 + 10 = 5010.
  EXPECT_EQ(line["bodyBytes"], 5000 + std::string(R"({"big":""})").size());
  EXPECT_EQ(heard, inspector.lineTexts().back()) << "observers hear the same text";
  EXPECT_LT(heard.size(), 1200u);

  // A body within the limit stays whole, as JSON.
  inspector.recordMessage(kWatchToPhone, "request", 8, bodyOf(10));
  const json small = inspector.lines().back();
  EXPECT_EQ(small["body"], json::parse(R"({"big": "xxxxxxxxxx"})"));
  EXPECT_FALSE(small.contains("bodyTruncated"));
}

TEST(Inspector, CutsALongBodyBetweenCharactersAndALongLogLine) {
  Inspector inspector(InspectorLimits{.lines = 10, .bytes = 1 << 20, .bodyBytes = 999});
  // Two-byte characters from an odd offset: a cut at the limit would split one.
  inspector.recordMessage(kPhoneToWatch, "message", std::nullopt,
                          PlistValue(PlistDictionary::make(
                              {{"t", std::string(800, 'x') + "é" + std::string(300, 'y')}})));
  inspector.recordLog(std::string(3000, 'l'));
  const auto texts = inspector.lineTexts();
  const json message = json::parse(texts[0]);  // throws on invalid UTF-8 in the text
  // The body's JSON is 6 + 800 + 2 + 300 + 2 = 1110 bytes, so it exceeds the limit of 999.
  EXPECT_EQ(message["bodyTruncated"], true);
  const json log = json::parse(texts[1]);
  EXPECT_NE(log["text"].get<std::string>().find("(truncated: 3000 bytes in all)"),
            std::string::npos);
  EXPECT_LT(texts[1].size(), 1200u);
}

TEST(Inspector, KeepsTheNewestLinesWithinItsByteBudget) {
  Inspector inspector(InspectorLimits{.lines = 1000, .bytes = 64 * 1024, .bodyBytes = 4096});
  // With bodies cut to about 4096 bytes, roughly fifteen lines fill the 65536-byte budget. The 200
  // messages stay below the 1000-line limit, so the byte budget decides what is dropped.
  for (int i = 0; i < 200; ++i) inspector.recordMessage(kPhoneToWatch, "reply", i, bodyOf(10000));
  EXPECT_LE(inspector.keptBytes(), 64u * 1024);
  const auto lines = inspector.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["id"], 199);
  EXPECT_GT(lines.front()["seq"], 150u) << "the oldest lines go first";
  // keptBytes has to equal the sum of the kept texts, so dropping a line must also subtract its
  // size.
  std::size_t total = 0;
  for (const auto& text : inspector.lineTexts()) total += text.size();
  EXPECT_EQ(total, inspector.keptBytes());
}

TEST(Inspector, HidesTheKeyInTruncatedBodies) {
  Inspector inspector(InspectorLimits{.lines = 10, .bytes = 1 << 20, .bodyBytes = 200});
  inspector.recordMessage(
      kPhoneToWatch, "reply", 1,
      PlistValue(PlistDictionary::make(
          {{"a", "first"}, {"google_api_key", "AIza-secret"}, {"z", std::string(1000, 'z')}})));
  const std::string text = inspector.lineTexts().back();
  EXPECT_EQ(text.find("AIza-secret"), std::string::npos) << text;
  // The key's name must still be shown. Otherwise the check above would also pass if the cut had
  // simply removed the whole entry.
  EXPECT_NE(text.find("google_api_key"), std::string::npos) << text;
}

}  // namespace
}  // namespace kestrava::sim
