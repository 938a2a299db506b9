// Settings stores in the page's storage (localStorage): one key per setting, its value in the
// stored form every settings store uses, so a reload finds the language and the state again.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/mutex.h"
#include "core/settings_store.h"
#include "core/thread_annotations.h"
#include "platform/web/page_storage.h"

namespace kestrava {

// PageSettingsStores opens the standard settings and suites in storage. A setting of the
// standard settings is kept under "kestrava.standard/<key>", one of a suite under
// "kestrava.suite.<suite>/<key>" (the suite's '%' and '/' written as %25 and %2F), its value as
// encodePlistValueText's text.
//
// Nothing here stops the watch: a page without storage is logged once and its settings are kept
// in memory for the life of the page; a value that cannot be saved (the quota full) is logged
// and kept in memory, readable, and saved again by the next write or synchronize; a stored value
// that does not read is logged once and reads as absent.
//
//   auto stores = std::make_shared<PageSettingsStores>(browserStorage());
//   stores->standardUserDefaults()->setObject(PlistValue("fr"), "AppleLanguages");
class PageSettingsStores final : public SettingsStores {
 public:
  explicit PageSettingsStores(std::shared_ptr<PageStorage> storage);

  std::shared_ptr<SettingsStore> standardUserDefaults() override;
  std::shared_ptr<SettingsStore> initWithSuiteName(std::string_view suite) override EXCLUDES(mu_);

  // storageKeyPrefix is the part of a storage key before the setting's key.
  static std::string storageKeyPrefix(std::string_view suite);

 private:
  const std::shared_ptr<PageStorage> storage_;
  const std::shared_ptr<SettingsStore> standard_;
  Mutex mu_;
  std::map<std::string, std::shared_ptr<SettingsStore>, std::less<>> suites_ GUARDED_BY(mu_);
};

}  // namespace kestrava
