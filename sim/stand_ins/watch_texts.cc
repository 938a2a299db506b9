// WatchTexts on the watch's string tables and app-group settings, and an in-memory table.
#include "sim/stand_ins/watch_texts.h"

#include <utility>

#include "core/log.h"
#include "core/mutex.h"
#include "core/protocol_names.h"
#include "core/thread_annotations.h"
#include "platform/bundle/folder_bundle.h"
#include "platform/settings/platform_settings.h"
#include "text/extension_helper.h"

namespace kestrava::sim {
namespace {

// Looks up a text by key, either in a table held in memory or in the bundle for the language
// recorded in the app group's settings. In the second case every lookup reads the language code
// again, turns it into a bundle through a cache guarded by a mutex, and asks that bundle for the
// text. A change of language therefore shows at the next lookup, while the bundle chosen for a
// code stays the same as long as the object lives.
class FixedWatchTexts final : public WatchTexts {
 public:
  explicit FixedWatchTexts(std::map<std::string, std::string, std::less<>> table)
      : table_(std::move(table)) {}

  std::string text(std::string_view key) const override {
    auto it = table_.find(key);
    return it == table_.end() ? std::string(key) : it->second;
  }

 private:
  // Const after construction, so text needs no lock; std::less<> lets find take the string_view
  // without building a string.
  const std::map<std::string, std::string, std::less<>> table_;
};

class AppGroupWatchTexts final : public WatchTexts {
 public:
  AppGroupWatchTexts(std::shared_ptr<Bundles> bundles, std::shared_ptr<SettingsStores> settings)
      : bundles_(std::move(bundles)),
        appGroup_(settings->initWithSuiteName(kAppGroupSuite)),
        settings_(std::move(settings)) {}

  std::string text(std::string_view key) const override {
    return bundleFor(languageCode())->localizedStringForKey(key, "", "");
  }

 private:
  std::string languageCode() const {
    const PlistValue code = appGroup_->objectForKey(names::kLanguageCode);
    // A missing or non-string value gives an empty code, which bundleFor maps to the main bundle
    // without logging.
    return code.string() ? *code.string() : std::string();
  }

  // The folder of a code is looked up once; the code itself is written by another process and
  // only ever names a folder of the main bundle (pathForResource refuses anything that leaves).
  std::shared_ptr<const Bundle> bundleFor(const std::string& code) const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (auto it = folders_.find(code); it != folders_.end()) return it->second;
    std::shared_ptr<const Bundle> bundle;
    if (!code.empty()) {
      if (auto path = bundles_->mainBundle()->pathForResource(code, "lproj")) {
        bundle = bundles_->bundleWithPath(*path);
      }
      if (!bundle) {
        logf("Phone stand-in: the watch's language \"{}\" has no texts; using the main bundle",
             code);
      }
    }
    if (!bundle) bundle = bundles_->mainBundle();
    // The fallback is cached too: a code "xx" without a folder logs once, then gets the main
    // bundle from the map.
    folders_.emplace(code, bundle);
    return bundle;
  }

  const std::shared_ptr<Bundles> bundles_;
  // Must stay declared before settings_: members are initialised in this order, and the
  // constructor calls through settings before moving it.
  const std::shared_ptr<SettingsStore> appGroup_;
  const std::shared_ptr<SettingsStores> settings_;  // keeps the store's source alive
  mutable Mutex mu_;
  mutable std::map<std::string, std::shared_ptr<const Bundle>, std::less<>> folders_
      GUARDED_BY(mu_);
};

}  // namespace

std::shared_ptr<WatchTexts> makeAppGroupWatchTexts(std::shared_ptr<Bundles> bundles,
                                                   std::shared_ptr<SettingsStores> settings) {
  return std::make_shared<AppGroupWatchTexts>(std::move(bundles), std::move(settings));
}

std::shared_ptr<WatchTexts> makePlatformWatchTexts() {
  return makeAppGroupWatchTexts(platformBundles(), platformSettingsStores());
}

std::shared_ptr<WatchTexts> makeFixedWatchTexts(
    std::map<std::string, std::string, std::less<>> table) {
  return std::make_shared<FixedWatchTexts>(std::move(table));
}

}  // namespace kestrava::sim
