// Property-list values in JSON: in the tagged form every kind round-trips, and what JSON cannot
// say unambiguously is refused with the place named; the plain form keeps to JSON's own kinds.
#include "core/plist_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "core/json_text.h"

namespace kestrava {
namespace {

using nlohmann::json;

// Goes through text, not just the JSON tree, so printing and parsing are tested too. A failed read
// back is reported and then turned into an absent value, which the caller's comparisons can still
// handle.
PlistValue roundTrip(const PlistValue& v) {
  const std::string text = dumpJson(toTaggedJson(v));
  auto parsed = parseJsonText(text);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  auto back = fromTaggedJson(parsed.value());
  EXPECT_TRUE(back.ok()) << back.message() << " in " << text;
  return back.valueOr(PlistValue());
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The json text is compared after parsing, so spacing and key order do not matter.
struct KindCase {
  const char* name;
  PlistValue value;
  const char* json;
};

class PlistJsonKinds : public testing::TestWithParam<KindCase> {};

TEST_P(PlistJsonKinds, EncodesAsDocumentedAndRoundTripsUnchanged) {
  const auto& c = GetParam();
  // The JSON library holds 1 and 1.0 to be equal, so this comparison cannot tell an integer from a
  // real. The kind check after the round trip can.
  EXPECT_EQ(toTaggedJson(c.value), json::parse(c.json));
  const PlistValue back = roundTrip(c.value);
  EXPECT_EQ(back.kind(), c.value.kind());
  EXPECT_TRUE(back == c.value) << describe(back);
}

// Dates count microseconds from 1970: 1710511500 seconds is 2024-03-15T14:05:00Z, 250000
// microseconds more print as .25 without trailing zeros, and -1 falls just before midnight at
// .999999. The LL suffix makes the product 64-bit; as a plain int it would overflow. Four data
// bytes fill one base64 group of three and leave one over, hence the two padding signs. In the
// last case the dictionary's own key looks like a tag, so it is wrapped in $dict, which keeps it
// from being read back as a date.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, PlistJsonKinds,
    testing::Values(
        KindCase{"String", PlistValue("Started"), R"("Started")"},
        KindCase{"Markup", PlistValue("<script>alert(1)</script>"),
                 R"("<script>alert(1)</script>")"},
        KindCase{"Integer", PlistValue(std::int64_t{42}), "42"},
        KindCase{"NegativeInteger", PlistValue(std::int64_t{-7}), "-7"},
        KindCase{"LargestInteger", PlistValue(std::numeric_limits<std::int64_t>::max()),
                 "9223372036854775807"},
        KindCase{"WholeReal", PlistValue(1.0), R"({"$real": 1.0})"},
        KindCase{"Real", PlistValue(3600.5), R"({"$real": 3600.5})"},
        KindCase{"Boolean", PlistValue(true), "true"},
        KindCase{"Date", PlistValue(PlistDate{1710511500LL * 1000000}),
                 R"({"$date": "2024-03-15T14:05:00Z"})"},
        KindCase{"DateWithFraction", PlistValue(PlistDate{1710511500LL * 1000000 + 250000}),
                 R"({"$date": "2024-03-15T14:05:00.25Z"})"},
        KindCase{"DateBefore1970", PlistValue(PlistDate{-1}),
                 R"({"$date": "1969-12-31T23:59:59.999999Z"})"},
        KindCase{"Data", PlistValue(PlistData{{0, 1, 254, 255}}), R"({"$data": "AAH+/w=="})"},
        KindCase{"EmptyData", PlistValue(PlistData{}), R"({"$data": ""})"},
        KindCase{"Array", PlistValue(PlistArray::make({PlistValue(1), PlistValue("a")})),
                 R"([1, "a"])"},
        KindCase{"Dictionary",
                 PlistValue(PlistDictionary::make(
                     {{"OrderObj", PlistValue(PlistDictionary::make())}, {"n", PlistValue(2.5)}})),
                 R"({"OrderObj": {}, "n": {"$real": 2.5}})"},
        KindCase{"DictionaryShapedLikeATag",
                 PlistValue(PlistDictionary::make({{"$date", PlistValue("not a date")}})),
                 R"({"$dict": {"$date": "not a date"}})"}),
    [](const testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

TEST(PlistJson, NonFiniteRealsTravelAsNamedTexts) {
  EXPECT_EQ(toTaggedJson(PlistValue(std::numeric_limits<double>::infinity())),
            json::parse(R"({"$real": "Infinity"})"));
  // NaN is unequal to itself, so the result is tested with isnan rather than compared as the
  // infinity below is.
  EXPECT_TRUE(std::isnan(*roundTrip(PlistValue(std::nan(""))).real()));
  EXPECT_EQ(*roundTrip(PlistValue(-std::numeric_limits<double>::infinity())).real(),
            -std::numeric_limits<double>::infinity());
}

TEST(PlistJson, ReadsBareFractionsAsRealsAndAcceptsOffsets) {
  auto real = fromTaggedJson(json::parse("1.0"));
  ASSERT_TRUE(real.ok());
  EXPECT_EQ(real->kind(), PlistValue::Kind::kReal);
  // 16:05 at two hours ahead of UTC is 14:05 UTC, the same instant as in the table above.
  auto date = fromTaggedJson(json::parse(R"({"$date": "2024-03-15T16:05:00+02:00"})"));
  ASSERT_TRUE(date.ok()) << date.message();
  EXPECT_EQ(date->date()->microsSinceUnixEpoch, 1710511500LL * 1000000);
}

struct RefusalCase {
  const char* name;
  const char* json;
  const char* place;  // expected in the error
};

class PlistJsonRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(PlistJsonRefusals, NamesThePlace) {
  const auto& c = GetParam();
  auto read = fromTaggedJson(json::parse(c.json));
  EXPECT_FALSE(read.ok());
  EXPECT_NE(read.message().find(c.place), std::string::npos) << read.message();
}

// Array places count from zero, so the null in [1, null] under a is /a/1. 30 February is well
// formed but no calendar day. AAH+/w= has 7 characters, not a multiple of four. An ordinary number
// written as text, such as 1.5, is refused under $real, where text stands for the non-finite
// values. 18446744073709551615 is 2^64 - 1: the JSON library can hold it as unsigned, but it lies
// beyond the signed 64-bit maximum, so the reader has to refuse it.
INSTANTIATE_TEST_SUITE_P(
    BadDocuments, PlistJsonRefusals,
    testing::Values(RefusalCase{"Null", R"({"a": [1, null]})", "/a/1"},
                    RefusalCase{"UnknownTag", R"({"x": {"$when": 1}})", "unknown tag \"$when\""},
                    RefusalCase{"BadDate", R"({"d": {"$date": "2024-02-30T00:00:00Z"}})",
                                "/d/$date"},
                    RefusalCase{"DateWithoutZone", R"({"$date": "2024-03-15T14:05:00"})", "$date"},
                    RefusalCase{"BadBase64", R"({"$data": "AAH+/w="})", "base64"},
                    RefusalCase{"BadReal", R"({"$real": "1.5"})", "$real"},
                    RefusalCase{"TooLargeInteger", "18446744073709551615", "64-bit"},
                    RefusalCase{"DictTagOnNonObject", R"({"$dict": [1]})", "/$dict"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

TEST(PlistJson, PhoneMessagesMustBeDictionaries) {
  // The last text is a JSON object, yet its tag makes it a real. So the check has to look at the
  // value read, not at the JSON type.
  for (const char* text : {"[1, 2]", "\"ClockIn\"", "3", R"({"$real": 1.0})"}) {
    auto read = dictionaryFromTaggedJson(json::parse(text));
    EXPECT_FALSE(read.ok()) << text;
    EXPECT_NE(read.message().find("dictionary"), std::string::npos) << read.message();
  }
  EXPECT_TRUE(dictionaryFromTaggedJson(json::parse(R"({"MenuAction": "ClockIn"})")).ok());
}

TEST(PlistJson, ParseErrorsSayWhere) {
  auto parsed = parseJsonText("{\"a\": ");
  EXPECT_FALSE(parsed.ok());
  const std::string why = parsed.message();
  EXPECT_NE(why.find("not valid JSON"), std::string::npos);
  EXPECT_NE(why.find("line 1"), std::string::npos) << why;
  EXPECT_EQ(parseJsonText("{\n\"a\": x}", "phone.json").message(),
            "phone.json:2:6: malformed JSON: syntax error while parsing value - invalid literal; "
            "last read: '\"a\": x'");
}

// A hostile body nested far beyond any real document is refused, quickly and without using the
// stack for each level, by the parser and by the readers of values built in memory.
TEST(PlistJson, RefusesDeepNesting) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
  };
  // The limit itself is accepted and one more level refused: 256 brackets pass, 257 do not.
  // nested(2) would give [[1]].
  EXPECT_TRUE(parseJsonText(nested(kMaxJsonDepth)).ok());
  for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{20000}}) {
    auto parsed = parseJsonText(nested(depth));
    EXPECT_FALSE(parsed.ok()) << depth;
    EXPECT_NE(parsed.message().find("nested deeper than 256"), std::string::npos)
        << parsed.message();
  }
  EXPECT_NE(parseJsonText(nested(20000), "phone.json").message().find("phone.json: "),
            std::string::npos);

  // The parser would refuse such a text, so the tree is built directly, 257 arrays around a
  // number. Both readers must check the depth themselves.
  json deep = 1;
  for (std::size_t i = 0; i < kMaxJsonDepth + 1; ++i) deep = json::array({std::move(deep)});
  for (auto read : {fromTaggedJson(deep), fromPlainJson(deep)}) {
    EXPECT_FALSE(read.ok());
    EXPECT_NE(read.message().find("nested deeper than 256"), std::string::npos) << read.message();
  }
}

TEST(PlainJson, KeepsToJsonKinds) {
  auto read = fromPlainJson(json::parse(R"({"$real": 1, "n": 2, "x": 2.5, "list": [true, "a"]})"));
  ASSERT_TRUE(read.ok()) << read.message();
  const auto dict = read->dictionary();
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->get("$real").kind(), PlistValue::Kind::kInteger);  // no tags in this form
  EXPECT_EQ(dict->get("x").kind(), PlistValue::Kind::kReal);
  EXPECT_EQ(toPlainJson(read.value()),
            json::parse(R"({"$real": 1, "n": 2, "x": 2.5, "list": [true, "a"]})"));
  EXPECT_EQ(toPlainJson(PlistValue(PlistDate{1710511500LL * 1000000})), "2024-03-15T14:05:00Z");

  // The pointer passed in says where the fragment sits in a larger document, and the error's place
  // is built onto it: /EmployeeObj plus /a.
  auto bad = fromPlainJson(json::parse(R"({"a": null})"), json::json_pointer("/EmployeeObj"));
  EXPECT_EQ(bad.message(), "/EmployeeObj/a: null has no property-list kind");
}

}  // namespace
}  // namespace kestrava
