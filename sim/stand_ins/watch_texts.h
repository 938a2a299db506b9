// WatchTexts: the texts of the language the watch chose, so that alert titles the watch compares
// with its own texts ("EventSuccess", "Information", "ATNoInternet") match them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/bundle.h"
#include "core/settings_store.h"

namespace kestrava::sim {

class WatchTexts {
 public:
  WatchTexts() = default;
  WatchTexts(const WatchTexts&) = delete;
  WatchTexts& operator=(const WatchTexts&) = delete;
  virtual ~WatchTexts() = default;

  // text returns the text for key in the watch's current language, or key itself when the table
  // has none. Safe from any thread.
  virtual std::string text(std::string_view key) const = 0;
};

// makeAppGroupWatchTexts reads at every lookup the language the watch recorded ("languageCode" in
// the settings of the app group "group.Morvane.Kestrava"), then the text from the Localizable
// table of "<code>.lproj" in the main bundle, as the watch does. Before the watch recorded a
// language, or for a code without such a folder, the main bundle's own texts serve.
std::shared_ptr<WatchTexts> makeAppGroupWatchTexts(std::shared_ptr<Bundles> bundles,
                                                   std::shared_ptr<SettingsStores> settings);

// makePlatformWatchTexts is makeAppGroupWatchTexts on the platform's bundles and settings (the
// resources folder and the settings files the watch writes).
std::shared_ptr<WatchTexts> makePlatformWatchTexts();

// makeFixedWatchTexts serves one table held in memory (tests).
std::shared_ptr<WatchTexts> makeFixedWatchTexts(
    std::map<std::string, std::string, std::less<>> table);

}  // namespace kestrava::sim
