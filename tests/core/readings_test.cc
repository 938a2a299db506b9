// The five readings over the kinds of value the phone sends.
#include "core/readings.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

struct ReadingCase {
  const char* label;
  PlistValue value;
  bool boolean;
  double number;
  std::int64_t integer;
};

class ReadingsTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ReadingsTest, ReadsAsThePlatformDoes) {
  const auto& c = GetParam();
  // In the rows below, a text's truth follows from its first character after blanks, a sign and
  // zeros: " +0001" comes down to 1 and is true, while "000" has nothing left and ".5" stops at
  // the point, so both are false.
  EXPECT_EQ(boolReading(c.value), c.boolean) << c.label;
  // A number is read from the front of a text as far as it goes: "3600.5abc" gives 3600.5 and
  // "1e3" gives 1000, while "x12" gives 0. Booleans, dates and containers give 0 too, even true.
  EXPECT_DOUBLE_EQ(numberReading(c.value), c.number) << c.label;
  // The integer reading of a text stops at the first character after the digits, so "1e3" gives 1
  // here. Reals are cut towards zero, -2.75 to -2 and -0.9 to 0, and a text too large for 64 bits
  // gives the largest value.
  EXPECT_EQ(integerReading(c.value), c.integer) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ReadingsTest,
    ::testing::Values(
        ReadingCase{"absent", PlistValue(), false, 0, 0},
        ReadingCase{"string true", "true", true, 0, 0},
        ReadingCase{"string false", "false", false, 0, 0},
        ReadingCase{"string zero", "0", false, 0, 0}, ReadingCase{"string no", "no", false, 0, 0},
        ReadingCase{"string YES", "YES", true, 0, 0}, ReadingCase{"string one", "1", true, 1, 1},
        ReadingCase{"blank, plus, zeros, one", " +0001", true, 1, 1},
        ReadingCase{"string 3600", "3600", true, 3600, 3600},
        ReadingCase{"number 3600", PlistValue(std::int64_t{3600}), true, 3600, 3600},
        ReadingCase{"3600.5 then letters", "3600.5abc", true, 3600.5, 3600},
        ReadingCase{"negative real", PlistValue(-2.75), true, -2.75, -2},
        ReadingCase{"real zero", PlistValue(0.0), false, 0, 0},
        ReadingCase{"boolean true", PlistValue(true), true, 0, 0},
        ReadingCase{"letters only", "abc", false, 0, 0},
        ReadingCase{"12 then letters", "12ab", true, 12, 12},
        ReadingCase{"minus sign", " -3", true, -3, -3},
        ReadingCase{"exponent", "1e3", true, 1000, 1},
        ReadingCase{"dictionary", PlistValue(PlistDictionary::make()), false, 0, 0},
        ReadingCase{"huge integer saturates", "99999999999999999999", true, 1e20, INT64_MAX},
        ReadingCase{"empty string", "", false, 0, 0}, ReadingCase{"string y", "y", true, 0, 0},
        ReadingCase{"string NO", "NO", false, 0, 0},
        ReadingCase{"blank, tab, minus, zeros, five", " \t-0005", true, -5, -5},
        ReadingCase{"zeros only", "000", false, 0, 0}, ReadingCase{"sign only", "-", false, 0, 0},
        ReadingCase{"leading point", ".5", false, 0.5, 0},
        ReadingCase{"plus 12 then letters", "+12abc", true, 12, 12},
        ReadingCase{"letter before digits", "x12", false, 0, 0},
        ReadingCase{"real just above minus one", PlistValue(-0.9), true, -0.9, 0},
        ReadingCase{"boolean false", PlistValue(false), false, 0, 0},
        ReadingCase{"date", PlistValue(PlistDate{86400000000}), false, 0, 0},
        ReadingCase{"array", PlistValue(PlistArray::make({PlistValue(1)})), false, 0, 0}));

TEST(Readings, HasKeyAndTextEqualityAreNeverConfused) {
  auto m = PlistDictionary::make({{"OrderObj", PlistDictionary::make()}, {"Action", 3}});
  EXPECT_TRUE(hasKey(m, "OrderObj"));
  EXPECT_FALSE(hasKey(m, "Orders"));
  // A null dictionary counts as one without the key, so callers need no check of their own.
  EXPECT_FALSE(hasKey(PlistDictionaryPtr(), "OrderObj"));
  // A dictionary, a number and an absent value are not texts, so the absent one and the dictionary
  // do not equal even the empty literal.
  EXPECT_FALSE(isText(m->get("OrderObj"), ""));
  EXPECT_FALSE(isText(m->get("Action"), "3"));  // a number matches no literal
  EXPECT_FALSE(isText(m->get("Missing"), ""));
  EXPECT_TRUE(isText(PlistValue("Started"), "Started"));
  EXPECT_FALSE(isText(PlistValue("started"), "Started"));
}

TEST(PlistContainers, CopiesAreShallowAndFixedOnesRefuseChanges) {
  auto inner = PlistDictionary::makeEditable({{"City", "Tulsa"}});
  // An absent value given to make() is not stored, so the key itself is missing.
  auto fixed = PlistDictionary::make({{"WorksiteAddress", inner}, {"Skipped", PlistValue()}});
  EXPECT_FALSE(fixed->contains("Skipped"));
  EXPECT_FALSE(fixed->set("Action", "Started"));
  auto copy = fixed->mutableCopy();
  EXPECT_TRUE(copy->set("Action", "Started"));
  EXPECT_FALSE(fixed->contains("Action"));
  // inner stays editable inside the fixed dictionary and is shared by the copy. Omaha seen through
  // the copy shows that mutableCopy() copied the outer level but not the nested one.
  inner->set("City", "Omaha");
  EXPECT_TRUE(isText(copy->get("WorksiteAddress").dictionary()->get("City"), "Omaha"));
  EXPECT_EQ(PlistValue(std::int64_t{1}) == PlistValue(1.0), false);
}

TEST(PlistContainers, ForEachWalksInOrderStopsWhenToldAndLetsAnEditableOneChange) {
  for (const auto mutability : {Mutability::kFixed, Mutability::kEditable}) {
    auto dict = PlistDictionary::make({{"b", 2}, {"a", 1}, {"c", 3}}, mutability);
    std::string seen;
    // Keys come in sorted order, not as given: a is visited and lets the walk go on, b is added to
    // seen and then stops it, c is not reached. Hence ab, and false for a walk cut short.
    EXPECT_FALSE(dict->forEach([&](const std::string& key, const PlistValue&) {
      seen += key;
      return key != "b";
    }));
    EXPECT_EQ(seen, "ab");

    auto array = PlistArray::make({1, 2, 3}, mutability);
    std::int64_t sum = 0;
    EXPECT_TRUE(array->forEach([&](const PlistValue& item) {
      sum += *item.integer();
      return true;
    }));
    EXPECT_EQ(sum, 6);
  }
  // The walk of an editable container must not hold it: the callback may change it.
  auto editable = PlistDictionary::makeEditable({{"a", 1}});
  EXPECT_TRUE(editable->forEach(
      [&](const std::string&, const PlistValue&) { return editable->set("b", 2); }));
  EXPECT_TRUE(editable->contains("b"));
  auto list = PlistArray::makeEditable({1});
  // The item appended during the walk must not be visited; if it were, each visit would append
  // another. One item plus one append makes 2.
  EXPECT_TRUE(list->forEach([&](const PlistValue&) { return list->append(2); }));
  EXPECT_EQ(list->size(), 2u);
}

}  // namespace
}  // namespace kestrava
