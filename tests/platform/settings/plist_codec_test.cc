// The stored form of settings values: damaged bytes read as no value instead of failing.
#include "platform/settings/plist_codec.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace kestrava {
namespace {

struct DamagedCase {
  std::string label;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> nestedArrays(std::size_t levels) {
  // 0x81: an array of one item, the next level; the innermost holds the integer 0.
  std::vector<std::uint8_t> bytes(levels, 0x81);
  bytes.push_back(0x00);
  return bytes;
}

TEST(PlistCodec, DamagedBytesReadAsNoValue) {
  const std::vector<DamagedCase> cases = {
      {"not CBOR", {0xFF, 0x00}},
      {"cut short", {0x82, 0x01}},
      // A map announcing 2^63 entries inside nested arrays: the library throws for this one.
      {"a huge announced size",
       {0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0xbb,
        0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x89, 0x28, 0x24, 0x18, 0x2a}},
      {"nested 100,000 deep", nestedArrays(100'000)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodePlistValue(c.bytes).has_value()) << c.label;
  }
}

TEST(PlistCodec, DeepestStoredValueStillReads) {
  PlistValue value(std::int64_t{7});
  for (int i = 0; i < 500; ++i) value = PlistValue(PlistArray::make({value}));
  auto read = decodePlistValue(encodePlistValue(value));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, value);
}

TEST(PlistCodec, TextFormReadsBackAndRejectsOtherText) {
  const PlistValue value(PlistDictionary::make(
      {{"Languages", PlistArray::make({PlistValue("fr")})}, {"Data", PlistData{{0, 255}}}}));
  const std::string text = encodePlistValueText(value);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  auto read = decodePlistValueText(text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, value);
  EXPECT_EQ(encodePlistValueText(PlistValue()), "");
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& other : {std::string(), text.substr(1), text + "0", upper,
                                   "zz" + text.substr(2), std::string("ff00")}) {
    EXPECT_FALSE(decodePlistValueText(other).has_value()) << other;
  }
}

}  // namespace
}  // namespace kestrava
