// The .strings reader: the format's syntax and encodings, and what a broken table leaves.
#include "platform/bundle/strings_file.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace kestrava {
namespace {

using Entries = std::map<std::string, std::string, std::less<>>;

// utf16 encodes ASCII-and-BMP text given as char16_t as bytes in the byte order asked for.
std::string utf16(std::u16string_view text, bool bigEndian, bool bom) {
  // One two-byte unit at a time is split and appended, so the result may hold zero bytes and must
  // be kept in a std::string that knows its length.
  std::string out;
  auto put = [&](char16_t u) {
    // For 開 (U+958B) hi is 0x95 and lo is 0x8B, so big-endian output is 95 8B and little-endian
    // output is 8B 95.
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out.push_back(bigEndian ? hi : lo);
    out.push_back(bigEndian ? lo : hi);
  };
  // The mark takes the same route as the text, so it comes out as FE FF or FF FE and tells the
  // reader which order follows.
  if (bom) put(0xFEFF);
  // The loop goes by code units, so a character beyond the BMP is written as its two surrogates,
  // four bytes in all.
  for (char16_t u : text) put(u);
  return out;
}

struct GoodCase {
  const char* label;
  std::string bytes;
  Entries expected;
};

class StringsFileReads : public ::testing::TestWithParam<GoodCase> {};

// The expectations are not fatal, so a case that reports an error still shows which entries it
// produced.
TEST_P(StringsFileReads, Entries) {
  const GoodCase& c = GetParam();
  const StringsFile file = parseStringsFile(c.bytes);
  // The streamed text is evaluated only when the check fails, which is when file.error holds a
  // value to dereference.
  EXPECT_FALSE(file.error.has_value()) << c.label << ": " << file.error->message;
  // The whole map is compared, so a surplus entry fails the case as a missing one does.
  EXPECT_EQ(file.entries, c.expected) << c.label;
}

// Raw literals hand the backslashes to the parser untouched: \101 is octal for 65, 'A', and
// \UD83D\UDE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The octal case expects a string
// built with an explicit length of 2, because a plain literal would end at its zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringsFileReads,
    ::testing::Values(
        GoodCase{"empty file", "", {}}, GoodCase{"comments only", "/* a */ // b\n/* c\n d */", {}},
        GoodCase{"quoted pair", "\"Start\" = \"Démarrer\";", {{"Start", "Démarrer"}}},
        GoodCase{"no spaces, comments between", "\"a\"/*x*/=//y\n\"b\";", {{"a", "b"}}},
        GoodCase{"bare key and value", "Menu = Menu_1.0;", {{"Menu", "Menu_1.0"}}},
        GoodCase{"key alone maps to itself", "\"OK\";", {{"OK", "OK"}}},
        GoodCase{"single quotes", "'a' = 'it\\'s';", {{"a", "it's"}}},
        GoodCase{"escapes", R"("k" = "a\nb\tc\"d\\e\r";)", {{"k", "a\nb\tc\"d\\e\r"}}},
        GoodCase{"unicode escape", R"("k" = "caf\U00E9 \u00e9";)", {{"k", "café é"}}},
        GoodCase{"surrogate pair escape", R"("k" = "\UD83D\UDE00";)", {{"k", "\U0001F600"}}},
        GoodCase{"octal escape", R"("k" = "\101\0";)", {{"k", std::string("A\0", 2)}}},
        GoodCase{"unknown escape keeps the character", R"("k" = "\q";)", {{"k", "q"}}},
        GoodCase{"quote inside comment", "/* \" */ \"a\" = \"b\";", {{"a", "b"}}},
        GoodCase{"later key wins", "\"a\" = \"1\";\n\"a\" = \"2\";", {{"a", "2"}}},
        GoodCase{"value across lines", "\"a\" = \"1\n2\";", {{"a", "1\n2"}}},
        GoodCase{"UTF-8 with BOM", "\xEF\xBB\xBF\"a\" = \"é\";", {{"a", "é"}}},
        GoodCase{"UTF-16 LE with BOM", utf16(u"\"a\" = \"開始\";", false, true), {{"a", "開始"}}},
        GoodCase{"UTF-16 BE with BOM", utf16(u"\"a\" = \"開始\";", true, true), {{"a", "開始"}}},
        GoodCase{"UTF-16 LE without BOM", utf16(u"\"a\" = \"b\";", false, false), {{"a", "b"}}},
        GoodCase{"UTF-16 with a real surrogate pair",
                 utf16(u"\"a\" = \"\U0001F600\";", false, true),
                 {{"a", "\U0001F600"}}}));

struct BadCase {
  const char* label;
  std::string bytes;
  Entries kept;  // entries read before the fault
  // Lines count from 1: a fault in a table of a single line is expected at 1.
  int line;
  const char* message;  // part of the fault's text
};

class StringsFileFaults : public ::testing::TestWithParam<BadCase> {};

TEST_P(StringsFileFaults, KeepEntriesBeforeTheFaultAndNameItsLine) {
  const BadCase& c = GetParam();
  const StringsFile file = parseStringsFile(c.bytes);
  // This check is fatal because the lines below dereference the error.
  ASSERT_TRUE(file.error.has_value()) << c.label;
  EXPECT_EQ(file.error->line, c.line) << c.label << ": " << file.error->message;
  // Only a fragment has to occur in the message, so the wording around it may change without
  // touching the cases.
  EXPECT_NE(file.error->message.find(c.message), std::string::npos)
      << c.label << ": " << file.error->message;
  // The entry being read when the fault occurs must be absent, not half stored.
  EXPECT_EQ(file.entries, c.kept) << c.label;
}

const std::string kGoodLine = "\"a\" = \"1\";\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, StringsFileFaults,
    ::testing::Values(
        BadCase{"missing semicolon",
                kGoodLine + "\"b\" = \"2\"\n\"c\" = \"3\";",
                {{"a", "1"}},
                3,
                "missing ';'"},
        BadCase{"missing equals", kGoodLine + "\"b\" \"2\";", {{"a", "1"}}, 2, "expected '='"},
        BadCase{"missing value", kGoodLine + "\"b\" = ;", {{"a", "1"}}, 2, "expected a value"},
        BadCase{"unterminated string",
                kGoodLine + "\n\"b\" = \"2;\n",
                {{"a", "1"}},
                3,
                "unterminated string"},
        BadCase{"unterminated comment",
                kGoodLine + "/* open\n\n",
                {{"a", "1"}},
                2,
                "unterminated comment"},
        BadCase{"stray character",
                kGoodLine + "\"b\" = \"2\"; #",
                {{"a", "1"}, {"b", "2"}},
                2,
                "expected a key"},
        BadCase{"file ends after the key", kGoodLine + "\"b\"", {{"a", "1"}}, 2, "expected '='"},
        BadCase{"escape without hex digits",
                kGoodLine + R"("b" = "\Uzz";)",
                {{"a", "1"}},
                2,
                "without hex digits"},
        BadCase{"lone high surrogate",
                kGoodLine + R"("b" = "\UD83Dx";)",
                {{"a", "1"}},
                2,
                "unpaired surrogate"},
        BadCase{"lone low surrogate",
                kGoodLine + R"("b" = "\UDE00";)",
                {{"a", "1"}},
                2,
                "unpaired surrogate"},
        BadCase{"ill-formed UTF-8",
                kGoodLine + "\"b\" = \"\xC3\x28\";",
                {{"a", "1"}},
                2,
                "not valid UTF-8"},
        BadCase{"UTF-16 with an unpaired surrogate",
                utf16(u"\"a\" = \"1\";\n\"b\" = \"", false, true) + std::string("\x3D\xD8", 2) +
                    utf16(u"\";", false, false),
                {{"a", "1"}},
                2,
                "not valid UTF-16"},
        BadCase{"UTF-16 with an odd byte",
                utf16(u"\"a\" = \"1\";", false, true) + "x",
                {{"a", "1"}},
                1,
                "odd number of bytes"}));

}  // namespace
}  // namespace kestrava
