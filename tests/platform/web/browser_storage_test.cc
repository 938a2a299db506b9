// Settings in the browser's localStorage, under node with a stand-in localStorage installed from
// the script: a reload finds them, and a page that cannot keep them still works.
#include <emscripten.h>
#include <gtest/gtest.h>

#include <string>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "platform/web/browser_storage.h"
#include "platform/web/page_settings_store.h"

namespace kestrava::test_support {
namespace {

// clang-format off
// A Storage-shaped object on globalThis, which throws a QuotaExceededError while full.
EM_JS(void, installStandIn, (), {
    const items = new Map();
    globalThis.kestravaStandIn = {full: false, items: items};
    globalThis.localStorage = {
      getItem: function(key) { return items.has(key) ? items.get(key) : null; },
      setItem: function(key, value) {
        // The flag is read at each setItem call, so fillStandIn takes effect at once, even for
        // stores that were built earlier.
        if (globalThis.kestravaStandIn.full) {
          const e = new Error("the quota has been exceeded");
          // The name is set by hand because a plain Error is named "Error"; the quota test looks
          // for the name and the message joined in the log line.
          e.name = "QuotaExceededError";
          throw e;
        }
        // String() keeps texts alone, as a browser's Storage does.
        items.set(key, String(value));
      },
      removeItem: function(key) { items.delete(key); },
    };
});

// Deleting a property that is already gone does nothing, so TearDown may follow a test that
// removed the storage itself.
EM_JS(void, removeStandIn, (), { delete globalThis.localStorage; });

EM_JS(void, fillStandIn, (int full), { globalThis.kestravaStandIn.full = !!full; });

// Looks straight into the map, past getItem. An unknown key gives an empty text, and a long item
// is cut to size bytes, the closing NUL included.
EM_JS(void, readStandIn, (const char* key, char* text, int size), {
  const item = globalThis.kestravaStandIn.items.get(UTF8ToString(key));
  stringToUTF8(item === undefined ? "" : item, text, size);
});
// clang-format on

std::string storedText(const char* key) {
  char text[256] = {};
  readStandIn(key, text, sizeof text);
  return text;
}

class BrowserStorage : public testing::Test {
 protected:
  void SetUp() override { installStandIn(); }
  void TearDown() override { removeStandIn(); }
};

TEST_F(BrowserStorage, AReloadFindsTheLanguageAndTheState) {
  const PlistValue languages(PlistArray::make({PlistValue("fr")}));
  {
    PageSettingsStores stores(browserStorage());
    stores.standardUserDefaults()->setObject(languages, "AppleLanguages");
    stores.initWithSuiteName("group.Morvane.Kestrava")->setObject(PlistValue(true), "LoggedIn");
    EXPECT_TRUE(stores.standardUserDefaults()->synchronize());
  }
  // The map lives on the JavaScript side and outlives the first stores, so fresh stores over a
  // fresh browserStorage() play the part of a reloaded page.
  PageSettingsStores reloaded(browserStorage());
  EXPECT_EQ(reloaded.standardUserDefaults()->objectForKey("AppleLanguages"), languages);
  EXPECT_EQ(reloaded.initWithSuiteName("group.Morvane.Kestrava")->objectForKey("LoggedIn"),
            PlistValue(true));
  // Fixes where a standard value lands: "kestrava.standard/" followed by its key.
  EXPECT_FALSE(storedText("kestrava.standard/AppleLanguages").empty());
}

TEST_F(BrowserStorage, WithoutStorageOrRoomTheWatchKeepsItsSettingsWithOneLine) {
  {
    ScopedLogCapture log;
    // Full from the start, so both setObject calls below find no room, yet one log line is
    // expected for the two.
    fillStandIn(1);
    PageSettingsStores stores(browserStorage());
    auto standard = stores.standardUserDefaults();
    standard->setObject(PlistValue("de"), "language");
    standard->setObject(PlistValue("ja"), "language");
    EXPECT_EQ(standard->objectForKey("language"), PlistValue("ja"));
    ASSERT_EQ(log.sink().lines().size(), 1u);
    EXPECT_TRUE(log.sink().contains("QuotaExceededError: the quota has been exceeded"));
    // Room comes back without another setObject; synchronize alone has to write the value still
    // held in memory.
    fillStandIn(0);
    EXPECT_TRUE(standard->synchronize());
    EXPECT_FALSE(storedText("kestrava.standard/language").empty());
  }
  {
    // Must come before browserStorage() is used, so that these stores meet a page with no
    // localStorage at all.
    removeStandIn();
    ScopedLogCapture log;
    PageSettingsStores stores(browserStorage());
    stores.standardUserDefaults()->setObject(PlistValue("it"), "language");
    EXPECT_EQ(stores.standardUserDefaults()->objectForKey("language"), PlistValue("it"));
    ASSERT_EQ(log.sink().lines().size(), 1u);
    EXPECT_TRUE(log.sink().contains("the page has no localStorage"));
  }
}

}  // namespace
}  // namespace kestrava::test_support
