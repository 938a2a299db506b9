// Localisation and formatting under threads: one manager for concurrent first calls, lookups
// during a selection, conversions on several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "core/testing/memory_bundle.h"
#include "core/testing/memory_settings_store.h"
#include "text/localize_manager.h"
#include "text/new_common.h"

namespace kestrava {
namespace {

// Exercises the localisation manager and the date conversions from several threads at once.
// Workers record what they saw in atomics or in slots of their own, and the main thread checks the
// totals and slots only after joining them. The first test makes the first calls overlap, the
// second switches the selected folder under running readers, and the third repeats conversions
// whose results are known.
TEST(LocalizeManagerConcurrency, ConcurrentFirstCallsShareOneReadyInstance) {
  // The shared instance writes the platform's settings: keep them in a folder of this test.
  const std::filesystem::path dataDir =
      std::filesystem::temp_directory_path() / ("kestrava-shared-" + std::to_string(::getpid()));
  // Set before any thread starts, because changing the environment while other threads read it is
  // a data race.
  setenv("KESTRAVA_DATA_DIR", dataDir.c_str(), 1);

  constexpr int kThreads = 8;
  // A start gate: each thread counts itself in and spins until the count reaches zero, so the
  // eight first calls come close together.
  std::atomic<int> waiting{kThreads};
  // Sized up front, so each thread writes only its own element and no vector reallocates under the
  // others.
  std::vector<const LocalizeManager*> seen(kThreads);
  std::vector<std::string> paths(kThreads);
  std::vector<std::string> texts(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      LocalizeManager& manager = LocalizeManager::sharedInstance();
      seen[i] = &manager;
      paths[i] = manager.lprojBasePath();
      texts[i] = manager.localizedStringForKey("EventSuccess");
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_FALSE(paths[i].empty()) << "a caller got the manager before its selection";
    EXPECT_EQ(texts[i], texts[0]);
  }
  std::filesystem::remove_all(dataDir);
}

TEST(LocalizeManagerConcurrency, LookupsSeeTheOldOrTheNewFolder) {
  auto bundles = std::make_shared<MemoryBundles>();
  bundles->addLocalization("en", {{"Start", "Start"}});
  bundles->addLocalization("ja", {{"Start", "開始"}});
  auto settings = std::make_shared<MemorySettingsStores>();
  LocalizeManager manager(
      LocalizeManager::Environment{bundles, settings,
                                   LocaleSource{[] { return std::string("en_US"); },
                                                [] { return std::vector<std::string>{}; }}});

  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int> odd{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const std::string text = manager.localizedStringForKey("Start");
        // Anything else, such as an empty text, would mean a reader saw a half-made switch.
        if (text != "Start" && text != "開始") odd.fetch_add(1);
      }
    });
  }
  // Even steps select "ja" and odd ones "en". The last step is 199, so the manager ends on "en"
  // and the final lookup must give "Start".
  for (int i = 0; i < 200; ++i) manager.setLprojBasePath(i % 2 ? "en" : "ja");
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(odd.load(), 0);
  EXPECT_EQ(manager.localizedStringForKey("Start"), "Start");
}

TEST(NewCommonConcurrency, ThreadsConvertAtOnceWithTheirOwnFormatters) {
  constexpr int kThreads = 4;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // The conditions are joined by ||, so a round adds at most one to the count however many
        // of its conversions differ.
        if (NewCommon::stringtodatetimestring("03/15/2024 02:05:59 PM") !=
                std::optional<std::string>("15-Mar-2024 | 14:05") ||
            NewCommon::stringtodatestring("03/15/2024") !=
                std::optional<std::string>("15-Mar-2024") ||
            NewCommon::datefromstring1("2024-03-15T14:05:09", "UTC") !=
                std::optional<PlistDate>(PlistDate{1710511500LL * 1'000'000})) {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kestrava
