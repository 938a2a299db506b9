// WatchTexts: the texts of the language the watch chose, so that alert titles the watch compares
// with its own texts ("EventSuccess", "Information", "ATNoInternet") match them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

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

// makeFixedWatchTexts serves one table held in memory (tests).
std::shared_ptr<WatchTexts> makeFixedWatchTexts(
    std::map<std::string, std::string, std::less<>> table);

}  // namespace kestrava::sim
