// The demo data set that ships with the phone stand-in loads and holds what the watch shows.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "core/readings.h"
#include "sim/stand_ins/phone_data_set.h"

namespace kestrava::sim {
namespace {

// Falls back to a marker instead of dereferencing a missing string, so a bad record shows up as a
// failed comparison and not as a crash.
std::string text(const PlistDictionaryPtr& d, const char* key) {
  const PlistValue v = d->get(key);
  return v.string() ? *v.string() : std::string("<not a string>");
}

class DemoData : public ::testing::Test {
 protected:
  void SetUp() override {
    auto result = loadPhoneDataSet(demoDataPath());
    // A fatal failure here leaves SetUp before value() is taken from a failed result, and
    // GoogleTest then skips the test body, so no test runs on an empty data_.
    ASSERT_TRUE(result.ok()) << result.message();
    data_ = std::move(result).value();
  }
  PhoneDataSet data_;
};

TEST_F(DemoData, HasOneTechnicianWhoCanStartSegments) {
  EXPECT_TRUE(isText(data_.employee->get("IsClockedIn"), "true"));
  EXPECT_NE(numberReading(data_.employee->get("TimeZoneOffset")), 0);
  EXPECT_FALSE(text(data_.employee, "EmployeeNo").empty());
  EXPECT_FALSE(text(data_.employee, "FirstName").empty());
  EXPECT_FALSE(text(data_.employee, "LastName").empty());
  EXPECT_TRUE(isText(data_.settings->get("CanActivateSegment"), "1"));
  EXPECT_TRUE(data_.loggedIn);
  // The demo key opens only the simulator's loopback geocoder; no key of the public service ships.
  EXPECT_EQ(data_.googleApiKey, "demo-key-for-the-loopback-geocoder");
}

TEST_F(DemoData, HasAtLeastFortyFiveSegmentsInEveryStateAndOneStartedTask) {
  EXPECT_GE(data_.segments.size(), 45u);
  // The set folds repeated actions together, so the equality below fails both when a state has no
  // segment and when a segment carries a state outside the list.
  std::set<std::string> actions;
  int started = 0;
  for (const auto& s : data_.segments) {
    actions.insert(text(s.record, "Action"));
    if (boolReading(s.record->get("IsSegmentStarted"))) ++started;
  }
  EXPECT_EQ(actions, (std::set<std::string>{"Unactioned", "Accepted", "Rejected", "Started",
                                            "Stopped", "Completed", "Released"}));
  EXPECT_EQ(started, 1);
}

TEST_F(DemoData, EveryRecordHasEveryKeyInItsPattern) {
  const std::regex isoTime(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})");
  // The hour runs from 01 to 12: "12:15:00 AM" fits, while "00:15:00 AM" and "13:15:00 PM" do not.
  const std::regex shownTime(R"(\d{2}/\d{2}/\d{4} (0[1-9]|1[0-2]):\d{2}:\d{2} (AM|PM))");
  // The date that means no promise has one-digit parts, which the two-digit pattern would refuse,
  // so it needs its own alternative.
  const std::regex promise(R"(\d{2}/\d{2}/\d{4}|1/1/1970)");
  bool somePromiseIsNone = false;
  bool someJobHoldsMarkup = false;
  for (const auto& s : data_.segments) {
    const auto& r = s.record;
    const std::string name = text(r, "ServiceOrderNo") + "-" + text(r, "ServiceOrderSegmentNo");
    for (const char* key : {"EstimatedStartTime", "EstimatedEndTime"}) {
      EXPECT_TRUE(std::regex_match(text(r, key), isoTime)) << name << " " << key;
    }
    // Comparing as text gives time order because the ISO form is fixed in width and puts the
    // largest unit first. The shown form would not do: "01/02/2025" sorts before "12/31/2024".
    EXPECT_LT(text(r, "EstimatedStartTime"), text(r, "EstimatedEndTime")) << name;
    for (const char* key : {"EstimatedStartTimeString", "EstimatedEndTimeString"}) {
      EXPECT_TRUE(std::regex_match(text(r, key), shownTime)) << name << " " << key;
    }
    EXPECT_TRUE(std::regex_match(text(r, "PromiseDate"), promise)) << name;
    // Gathered over the whole loop and checked after it, since one such record is enough.
    somePromiseIsNone |= text(r, "PromiseDate") == "1/1/1970";
    for (const char* key : {"JobDescription", "ModelDescription", "Customer",
                            "DisplayWorksiteAddress", "ServiceOrderStatus"}) {
      EXPECT_FALSE(text(r, key).empty()) << name << " " << key;
      // The marker from text() is not empty, so this check is the one that catches a missing or
      // non-string value.
      EXPECT_NE(text(r, key), "<not a string>") << name << " " << key;
    }
    someJobHoldsMarkup |=
        text(r, "JobDescription").find("<script>alert(1)</script>") != std::string::npos;
    const auto address = r->get("WorksiteAddress").dictionary();
    // Stops the whole test at the first record without an address, because the lines below read
    // through the pointer.
    ASSERT_TRUE(address) << name;
    EXPECT_FALSE(text(address, "City").empty()) << name;
    EXPECT_FALSE(text(address, "State").empty()) << name;
    // Compared as text, so the record must hold the string "true" or "false"; a "Stopped" segment,
    // for example, must say "false".
    const std::string started = text(r, "IsSegmentStarted");
    EXPECT_EQ(started, isText(r->get("Action"), "Started") ? "true" : "false") << name;
    // These texts may be empty but must be strings; only ComplaintText must also have content.
    for (auto key : kSegmentTextKeys) {
      EXPECT_TRUE(s.texts->get(key).isString()) << name << " " << key;
    }
    EXPECT_FALSE(text(s.texts, "ComplaintText").empty()) << name;
  }
  EXPECT_TRUE(somePromiseIsNone);
  EXPECT_TRUE(someJobHoldsMarkup);
}

}  // namespace
}  // namespace kestrava::sim
