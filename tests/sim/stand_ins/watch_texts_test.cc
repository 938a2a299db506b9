// The stand-in's alert titles follow the language the watch recorded in the app group.
#include "sim/stand_ins/watch_texts.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "core/testing/memory_bundle.h"
#include "core/testing/memory_settings_store.h"
#include "sim/stand_ins/phone_stand_in.h"
#include "tests/sim/stand_ins/fake_phone_peer.h"
#include "tests/sim/stand_ins/plist_json.h"
#include "text/extension_helper.h"

namespace kestrava::sim {
namespace {

// Checks that alert titles are looked up in the language whose code the watch last stored in the
// shared settings. The fixture fills in-memory bundles with one key, giving the main bundle and
// each language table a different value, and builds the texts over the same settings that
// watchChose writes to. The texts exist before a code is chosen, so the tests also show that a
// later choice takes effect without rebuilding them. The last test hands the same texts to a
// PhoneStandIn and reads the titles its peer receives.
class AppGroupWatchTextsTest : public ::testing::Test {
 protected:
  AppGroupWatchTextsTest() {
    bundles_->addLocalization("en", {{"EventSuccess", "Success"}});
    bundles_->addLocalization("fr-CA", {{"EventSuccess", "Réussite"}});
    bundles_->addLocalization("ja", {{"EventSuccess", "成功"}});
  }

  void watchChose(const char* code) { ExtensionHelper::updateLocaleCode(code, *settings_); }

  std::shared_ptr<MemoryBundles> bundles_ =
      std::make_shared<MemoryBundles>(StringTableEntries{{"EventSuccess", "Main success"}});
  std::shared_ptr<MemorySettingsStores> settings_ = std::make_shared<MemorySettingsStores>();
  // Declared last because its initializer uses the two members above. The constructor body adds
  // the language tables only afterwards, so the texts must reach them through the shared bundles.
  std::shared_ptr<WatchTexts> texts_ = makeAppGroupWatchTexts(bundles_, settings_);
};

TEST_F(AppGroupWatchTextsTest, ReadsTheTableOfTheLanguageTheWatchRecorded) {
  EXPECT_EQ(texts_->text("EventSuccess"), "Main success") << "before the watch chose";
  watchChose("fr-CA");
  EXPECT_EQ(texts_->text("EventSuccess"), "Réussite");
  watchChose("ja");
  EXPECT_EQ(texts_->text("EventSuccess"), "成功") << "a later choice of the watch is followed";
  EXPECT_EQ(texts_->text("NoSuchKey"), "NoSuchKey");
}

TEST_F(AppGroupWatchTextsTest, ACodeWithoutAFolderFallsBackToTheMainBundle) {
  // The last two codes lead to existing tables if read as paths: "en/../ja" resolves to "ja".
  // Following them would return a translated value instead of the main one.
  for (const char* code : {"de", "../en", "en/../ja"}) {
    // A fresh capture for each code keeps a message logged for an earlier one from satisfying the
    // check.
    ScopedLogCapture log;
    watchChose(code);
    EXPECT_EQ(texts_->text("EventSuccess"), "Main success") << code;
    EXPECT_TRUE(log.sink().contains("has no texts")) << code;
  }
  // Written straight to the suite because watchChose can only store text.
  settings_->suite(kAppGroupSuite)->setObject(PlistValue(std::int64_t{3}), "languageCode");
  EXPECT_EQ(texts_->text("EventSuccess"), "Main success") << "a code that is not a text";
}

TEST_F(AppGroupWatchTextsTest, TheStandInTitlesItsAnswersInTheWatchsLanguage) {
  auto data = parsePhoneDataSet(
      R"({"EmployeeObj": {"IsClockedIn": "true"}, "SettingsObj": {},
          "segments": [{"record": {"ServiceOrderNo": "7", "ServiceOrderSegmentNo": "1",
                                   "Action": "Unactioned"}}]})",
      "texts.json");
  ASSERT_TRUE(data.ok()) << data.message();
  testing::FakePhonePeer peer;
  PhoneStandIn phone(peer, std::move(data).value(), texts_);
  const auto save = testing::dictFromJson(
      R"({"ServiceCall": "SetSegmentText",
          "data": {"ServiceOrderNo": "7", "SegmentNo": "1", "GeneralText": "ok"}})");

  watchChose("fr-CA");
  peer.request(save);
  watchChose("ja");
  peer.request(save);
  const auto messages = peer.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(testing::toJson(PlistValue(messages[0]))["AlertMessages"]["Title"], "Réussite");
  EXPECT_EQ(testing::toJson(PlistValue(messages[1]))["AlertMessages"]["Title"], "成功");
}

}  // namespace
}  // namespace kestrava::sim
