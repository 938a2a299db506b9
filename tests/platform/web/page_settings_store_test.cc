// Settings in the page's storage: values read back after a reload, suites apart, and a page
// that cannot keep them (no storage, the quota full, a damaged value) keeps the watch working
// with one line each.
#include "platform/web/page_settings_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "tests/platform/web/fake_page_storage.h"

namespace kestrava::test_support {
namespace {

// Counts lines, not occurrences: each comparison adds 0 or 1, so a line that holds the text twice
// counts once.
std::size_t linesWith(const CapturingLogSink& sink, std::string_view text) {
  std::size_t n = 0;
  for (const auto& line : sink.lines()) n += line.find(text) != std::string::npos;
  return n;
}

TEST(PageSettingsStore, ValuesReadBackAfterAReloadAndSuitesStayApart) {
  auto storage = std::make_shared<FakePageStorage>();
  const PlistValue address(PlistDictionary::make(
      {{"City", "Montréal"}, {"Lines", PlistArray::make({PlistValue("1 Main St")})}}));
  // One value of each of several kinds, to show that the stored form keeps the kind as well as the
  // content. The text gives its length, 8 bytes (1 for 'a', 1 for NUL, 3 for each of the two
  // characters), because a plain C string would end at the NUL. The key "a/b" contains the
  // character that separates suite and key in storage.
  const std::vector<std::pair<std::string, PlistValue>> values{
      {"AppleLanguages", PlistValue(PlistArray::make({PlistValue("fr")}))},
      {"text with NUL", PlistValue(std::string("a\0日本", 8))},
      {"a/b", PlistValue(std::int64_t{-42})},
      {"real", PlistValue(2.5)},
      {"date", PlistValue(PlistDate{1710511500123456})},
      {"data", PlistValue(PlistData{{0, 255, 7}})},
      {"WorksiteAddress", address},
  };
  {
    PageSettingsStores stores(storage);
    for (const auto& [key, value] : values) stores.standardUserDefaults()->setObject(value, key);
    // The same key as a standard value above, with another value, so a mix-up of the two would
    // show on reading.
    stores.initWithSuiteName("group.Morvane.Kestrava")->setObject(PlistValue("suite"), "a/b");
    // Joined plainly, suite "group/x" with key "y" and suite "group" with key "x/y" would both
    // give "group/x/y"; the read from "group" below checks that they differ.
    stores.initWithSuiteName("group/x")->setObject(PlistValue("slash"), "y");
    stores.standardUserDefaults()->setObject(PlistValue("gone"), "removed");
    stores.standardUserDefaults()->removeObjectForKey("removed");
  }
  // Shares nothing with the first stores but the storage, so what it reads must have been written
  // there.
  PageSettingsStores reloaded(storage);
  for (const auto& [key, value] : values) {
    const PlistValue got = reloaded.standardUserDefaults()->objectForKey(key);
    EXPECT_TRUE(got == value) << key << ": wrote " << describe(value) << ", read " << describe(got);
  }
  EXPECT_EQ(reloaded.initWithSuiteName("group.Morvane.Kestrava")->objectForKey("a/b"),
            PlistValue("suite"));
  EXPECT_EQ(reloaded.initWithSuiteName("group/x")->objectForKey("y"), PlistValue("slash"));
  EXPECT_TRUE(reloaded.initWithSuiteName("group")->objectForKey("x/y").isAbsent())
      << "a suite's '/' made its keys another suite's";
  EXPECT_TRUE(reloaded.standardUserDefaults()->objectForKey("removed").isAbsent());
  // Looks at the map itself: a removed key must leave no item behind, which reading it as absent
  // would not prove.
  EXPECT_EQ(storage->items.count("kestrava.standard/removed"), 0u);
}

TEST(PageSettingsStore, APageWithoutStorageKeepsSettingsInMemoryWithOneLine) {
  ScopedLogCapture log;
  auto storage = std::make_shared<FakePageStorage>();
  // Set before the stores are built, so they find the storage missing from their first use.
  storage->missing = true;
  PageSettingsStores stores(storage);
  auto standard = stores.standardUserDefaults();
  standard->setObject(PlistValue("de"), "language");
  stores.initWithSuiteName("group.Morvane.Kestrava")->setObject(PlistValue(true), "LoggedIn");
  EXPECT_EQ(standard->objectForKey("language"), PlistValue("de"));
  EXPECT_EQ(stores.initWithSuiteName("group.Morvane.Kestrava")->objectForKey("LoggedIn"),
            PlistValue(true));
  // The values read back fine from memory, but synchronize must report that they are not saved.
  EXPECT_FALSE(standard->synchronize());
  // Two suites were written and synchronize was called, and still there is one line for the page
  // as a whole.
  EXPECT_EQ(log.sink().lines().size(), 1u);
  EXPECT_EQ(linesWith(log.sink(), "localStorage is not defined"), 1u);
}

TEST(PageSettingsStore, AFullQuotaKeepsTheValueAndSavesItOnceThereIsRoom) {
  ScopedLogCapture log;
  auto storage = std::make_shared<FakePageStorage>();
  PageSettingsStores stores(storage);
  auto standard = stores.standardUserDefaults();
  // Filled after the stores were built: the storage is available here, and it is the writes that
  // fail.
  storage->full = true;
  standard->setObject(PlistValue("ja"), "language");
  standard->setObject(PlistValue(std::int64_t{3}), "tab");
  EXPECT_EQ(standard->objectForKey("language"), PlistValue("ja"));
  // This tries again and fails again, which belongs to the same streak and adds no line.
  EXPECT_FALSE(standard->synchronize());
  EXPECT_EQ(linesWith(log.sink(), "could not save"), 1u) << "one line per failing streak";
  storage->full = false;
  // Neither value is set again, so both must have been remembered as unsaved.
  EXPECT_TRUE(standard->synchronize());
  PageSettingsStores reloaded(storage);
  EXPECT_EQ(reloaded.standardUserDefaults()->objectForKey("language"), PlistValue("ja"));
  EXPECT_EQ(reloaded.standardUserDefaults()->objectForKey("tab"), PlistValue(std::int64_t{3}));
}

TEST(PageSettingsStore, ADamagedStoredValueReadsAsAbsentWithOneLine) {
  ScopedLogCapture log;
  auto storage = std::make_shared<FakePageStorage>();
  // Two kinds of damage: this text is not hexadecimal at all, while the next one is but does not
  // decode to a value.
  storage->items["kestrava.standard/language"] = "not the stored form";
  storage->items["kestrava.standard/tab"] = "ff00";  // hexadecimal, but no stored value
  PageSettingsStores stores(storage);
  auto standard = stores.standardUserDefaults();
  standard->setObject(PlistValue("en"), "other");
  // Two damaged keys read twice make four reads, yet two lines are expected, so the second round
  // must stay silent.
  for (int read = 0; read < 2; ++read) {
    EXPECT_TRUE(standard->objectForKey("language").isAbsent());
    EXPECT_TRUE(standard->objectForKey("tab").isAbsent());
  }
  EXPECT_EQ(linesWith(log.sink(), "is damaged"), 2u) << "one line per damaged value";
  EXPECT_EQ(standard->objectForKey("other"), PlistValue("en"));
  // A new value takes the place of the damaged one, so the key is usable again.
  standard->setObject(PlistValue("fr"), "language");
  EXPECT_EQ(standard->objectForKey("language"), PlistValue("fr"));
}

}  // namespace
}  // namespace kestrava::test_support
