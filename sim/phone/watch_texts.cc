// The in-memory WatchTexts table.
#include "sim/phone/watch_texts.h"

#include <utility>

namespace kestrava::sim {
namespace {

// Serves texts from one map that is moved in at construction and never changed afterwards, so
// lookups from several threads need no lock; a key the map lacks comes back as its own text.
class FixedWatchTexts final : public WatchTexts {
 public:
  explicit FixedWatchTexts(std::map<std::string, std::string, std::less<>> table)
      : table_(std::move(table)) {}

  std::string text(std::string_view key) const override {
    // The map's std::less<> lets a string_view be looked up without building a string.
    auto it = table_.find(key);
    return it == table_.end() ? std::string(key) : it->second;
  }

 private:
  const std::map<std::string, std::string, std::less<>> table_;
};

}  // namespace

std::shared_ptr<WatchTexts> makeFixedWatchTexts(
    std::map<std::string, std::string, std::less<>> table) {
  return std::make_shared<FixedWatchTexts>(std::move(table));
}

}  // namespace kestrava::sim
