// Reading the stand-in's data set: kinds, defaults, and errors that name the file and the place.
#include "sim/stand_ins/phone_data_set.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace kestrava::sim {
namespace {

// Feeds JSON text to parsePhoneDataSet, directly or through a temporary file and loadPhoneDataSet,
// and checks either the data set that comes out or the error text. The document below is the
// accepted case: it mixes JSON kinds in one record and leaves out optional fields, so both the
// conversion and the defaults can be read from it. Refused documents sit in a table with their
// messages, which are compared whole. The file tests at the end add what depends on the path
// itself.
constexpr const char* kMinimal = R"({
  "EmployeeObj": {"EmployeeNo": "E1", "IsClockedIn": "true", "TimeZoneOffset": -18000},
  "SettingsObj": {"CanActivateSegment": "1"},
  "segments": [
    {"record": {"ServiceOrderNo": "1", "ServiceOrderSegmentNo": "1", "Action": "Accepted",
                "Rate": 12.5, "Urgent": true, "Tags": ["a", 2],
                "WorksiteAddress": {"City": "Dayton", "State": "OH"}},
     "texts": {"ComplaintText": "Noisy", "Extra": "kept"}}
  ]
})";

// A JSON number without a fraction comes back through integer() and one with a fraction through
// real(). A quoted value such as "true" stays a string, so the kind follows the JSON syntax and
// not the meaning of the text.
TEST(PhoneDataSet, ReadsEveryJsonKindAsItsPropertyListKind) {
  const auto result = parsePhoneDataSet(kMinimal, "minimal.json");
  ASSERT_TRUE(result.ok()) << result.message();
  const PhoneDataSet& data = result.value();
  EXPECT_EQ(*data.employee->get("TimeZoneOffset").integer(), -18000);
  ASSERT_EQ(data.segments.size(), 1u);
  const auto& record = data.segments[0].record;
  EXPECT_EQ(*record->get("Rate").real(), 12.5);
  EXPECT_EQ(*record->get("Urgent").boolean(), true);
  // Element 0 is the string "a" and element 1 the number 2: an array may mix kinds, and each
  // element is converted by itself.
  EXPECT_EQ(*record->get("Tags").array()->at(1).integer(), 2);
  EXPECT_EQ(*record->get("WorksiteAddress").dictionary()->get("City").string(), "Dayton");
  // Records come out of the parser read-only, so code that changes a segment has to put another
  // dictionary in place of this one.
  EXPECT_FALSE(record->isEditable());
}

// The segment gives ComplaintText and an extra key. The four standard texts it leaves out must
// still be present as strings, and the extra key must survive the filling in.
TEST(PhoneDataSet, FillsMissingTextsAndDefaults) {
  const auto result = parsePhoneDataSet(kMinimal, "minimal.json");
  ASSERT_TRUE(result.ok()) << result.message();
  const auto& texts = result->segments[0].texts;
  EXPECT_EQ(*texts->get("ComplaintText").string(), "Noisy");
  for (const char* key : {"CauseText", "CorrectionText", "CoverageText", "GeneralText"}) {
    EXPECT_EQ(*texts->get(key).string(), "") << key;
  }
  EXPECT_EQ(*texts->get("Extra").string(), "kept");
  // The document has none of these flags. A data set that says nothing about the login counts as
  // logged in, with no meal under way and the buttons enabled.
  EXPECT_TRUE(result->loggedIn);
  EXPECT_FALSE(result->mealStarted);
  EXPECT_FALSE(result->allButtonsDisabled);
  EXPECT_EQ(result->googleApiKey, "");
}

// The name becomes part of the generated test's name, so it must be unique in the table and made
// of letters, digits or underscores.
struct BadData {
  const char* name;
  std::string json;
  std::string error;  // the whole error text
};

// GoogleTest finds this overload by the argument's type and uses it to describe a failing
// parameter.
void PrintTo(const BadData& c, std::ostream* os) {
  *os << c.name;
}

class BadDataTable : public ::testing::TestWithParam<BadData> {};

TEST_P(BadDataTable, IsRefusedWithTheFileAndThePlace) {
  const auto result = parsePhoneDataSet(GetParam().json, "phone.json");
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.message(), GetParam().error);
}

// The argument is pasted in as raw JSON, so a case can also pass something that is not an array,
// as SegmentsNotAnArray does with "{}".
std::string withSegments(const std::string& segments) {
  return R"({"EmployeeObj": {}, "SettingsObj": {}, "segments": )" + segments + "}";
}

// Holds the three strings a record must have. Listing it twice gives the same order and segment
// number, 1-1, and the error then points at the second entry, /segments/1.
const std::string kSegment =
    R"({"record": {"ServiceOrderNo": "1", "ServiceOrderSegmentNo": "1", "Action": "Accepted"}})";

// A parse error's place is where reading stopped: the last character read, or one past the end.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadDataTable,
    ::testing::Values(
        BadData{"MissingComma", "{\n  \"EmployeeObj\": {}\n  \"SettingsObj\": {}\n}",
                "phone.json:3:15: malformed JSON: syntax error while parsing object - unexpected "
                "string literal; expected '}'"},
        BadData{"CutShort", "{\"EmployeeObj\": {\"EmployeeNo\": \"E1\"",
                "phone.json:1:36: malformed JSON: syntax error while parsing object - unexpected "
                "end of input; expected '}'"},
        BadData{"ColumnsCountCharacters", "{\"Employé\": x}",
                "phone.json:1:13: malformed JSON: syntax error while parsing value - invalid "
                "literal; last read: '\"Employé\": x'"},
        BadData{"NotAnObject", "[1, 2]",
                "phone.json: the document: expected an object, found an array"},
        BadData{"EmployeeNotAnObject",
                R"({"EmployeeObj": "E1", "SettingsObj": {}, "segments": []})",
                "phone.json: /EmployeeObj: expected an object, found a string"},
        BadData{"SettingsMissing", R"({"EmployeeObj": {}, "segments": []})",
                "phone.json: /SettingsObj: missing, expected an object"},
        BadData{"SegmentsMissing", R"({"EmployeeObj": {}, "SettingsObj": {}})",
                "phone.json: /segments: missing, expected an array"},
        BadData{"SegmentsNotAnArray", withSegments("{}"),
                "phone.json: /segments: expected an array, found an object"},
        BadData{"OrderNumberNotAString",
                withSegments("[" + kSegment + R"(, {"record": {"ServiceOrderNo": 2,
                    "ServiceOrderSegmentNo": "1", "Action": "Accepted"}}])"),
                "phone.json: /segments/1/record/ServiceOrderNo: expected a string, found a number"},
        BadData{
            "ActionMissing",
            withSegments(R"([{"record": {"ServiceOrderNo": "1", "ServiceOrderSegmentNo": "1"}}])"),
            "phone.json: /segments/0/record/Action: missing, expected a string"},
        BadData{"TextNotAString",
                withSegments(R"([{"record": {"ServiceOrderNo": "1", "ServiceOrderSegmentNo": "1",
                    "Action": "Accepted"}, "texts": {"CauseText": false}}])"),
                "phone.json: /segments/0/texts/CauseText: expected a string, found a boolean"},
        BadData{"NullValue",
                withSegments(R"([{"record": {"ServiceOrderNo": "1", "ServiceOrderSegmentNo": "1",
                    "Action": "Accepted", "Site/Area": null}}])"),
                "phone.json: /segments/0/record/Site~1Area: null has no property-list kind"},
        BadData{"FlagNotABoolean",
                R"({"EmployeeObj": {}, "SettingsObj": {}, "segments": [], "isLoggedIn": "yes"})",
                "phone.json: /isLoggedIn: expected a boolean, found a string"},
        BadData{
            "IntegerOutOfRange",
            R"({"EmployeeObj": {"N": 18446744073709551615}, "SettingsObj": {}, "segments": []})",
            "phone.json: /EmployeeObj/N: integer 18446744073709551615 is out of range"},
        BadData{"SegmentTwice", withSegments("[" + kSegment + ", " + kSegment + "]"),
                "phone.json: /segments/1/record: segment 1-1 is listed twice"}),
    [](const ::testing::TestParamInfo<BadData>& param) { return param.param.name; });

// Owns a file on disk for the length of a test. The object must stay alive until loading is over,
// because its destructor deletes the file.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    // mkstemp writes the chosen name over the six X characters, so this has to be a writable array
    // and path_ can be taken from it only after the call.
    char name[] = "/tmp/kestrava-phone-data-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) close(fd);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // content is on disk before a test reads the path.
    std::ofstream(path_) << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(PhoneDataSet, LoadsAFile) {
  TempFile file(kMinimal);
  const auto result = loadPhoneDataSet(file.path());
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->segments.size(), 1u);
}

// The object is complete at character 19, and the third closing brace is character 20, where
// parsing fails. Text after a complete document is therefore an error too.
TEST(PhoneDataSet, NamesTheFileOfAMalformedDocument) {
  TempFile file("{\"EmployeeObj\": {}}}");
  const auto result = loadPhoneDataSet(file.path());
  // rfind with position 0 can match only at the start, so this is a prefix test: the path, place
  // and kind of error are fixed, the parser's own wording is not.
  EXPECT_EQ(result.message().rfind(file.path() + ":1:20: malformed JSON", 0), 0u)
      << result.message();
}

TEST(PhoneDataSet, RefusesAMissingFileOrAFolder) {
  const auto missing = loadPhoneDataSet("/nonexistent/phone.json");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(),
            "/nonexistent/phone.json: cannot be read: No such file or directory");
  // A folder exists, so the system's "No such file" text would not fit; it is refused for its
  // kind, with a message of its own.
  const auto folder = loadPhoneDataSet("/tmp");
  EXPECT_FALSE(folder.ok());
  EXPECT_EQ(folder.message(), "/tmp: cannot be read: not a regular file");
}

}  // namespace
}  // namespace kestrava::sim
