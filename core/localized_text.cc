// The installed text lookup.
#include "core/localized_text.h"

#include <memory>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava {
namespace {

struct InstalledLookup {
  Mutex mu;
  std::shared_ptr<const TextLookup> lookup GUARDED_BY(mu);
};
InstalledLookup& installedLookup() {
  static InstalledLookup installed;
  return installed;
}

}  // namespace

std::string localizedText(std::string_view key) {
  std::shared_ptr<const TextLookup> lookup;
  {
    InstalledLookup& installed = installedLookup();
    MutexLock lock(installed.mu);
    lookup = installed.lookup;
  }
  if (!lookup || !*lookup) return std::string(key);
  return (*lookup)(key);
}

void setTextLookup(TextLookup lookup) {
  auto next = lookup ? std::make_shared<const TextLookup>(std::move(lookup)) : nullptr;
  InstalledLookup& installed = installedLookup();
  MutexLock lock(installed.mu);
  installed.lookup = std::move(next);
}

}  // namespace kestrava
