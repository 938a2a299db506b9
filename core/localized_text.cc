// The installed text lookup.
#include "core/localized_text.h"

#include <memory>
#include <mutex>

namespace kestrava {
namespace {

std::mutex& lookupMutex() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<const TextLookup>& installedLookup() {
  static std::shared_ptr<const TextLookup> lookup;
  return lookup;
}

}  // namespace

std::string localizedText(std::string_view key) {
  std::shared_ptr<const TextLookup> lookup;
  {
    std::lock_guard lock(lookupMutex());
    lookup = installedLookup();
  }
  if (!lookup || !*lookup) return std::string(key);
  return (*lookup)(key);
}

void setTextLookup(TextLookup lookup) {
  auto next = lookup ? std::make_shared<const TextLookup>(std::move(lookup)) : nullptr;
  std::lock_guard lock(lookupMutex());
  installedLookup() = std::move(next);
}

}  // namespace kestrava
