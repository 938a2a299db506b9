// Settings stores in the page's storage, each value kept as the stored form's text.
#include "platform/web/page_settings_store.h"

#include <optional>
#include <set>
#include <utility>

#include "core/log.h"
#include "platform/settings/plist_codec.h"

namespace kestrava {
namespace {

class PageSettingsStore final : public SettingsStore {
 public:
  // A null storage keeps every value in memory (the page has none); label names the store in
  // log lines.
  PageSettingsStore(std::shared_ptr<PageStorage> storage, std::string prefix, std::string label)
      : storage_(std::move(storage)), prefix_(std::move(prefix)), label_(std::move(label)) {}

  PlistValue objectForKey(std::string_view key) override EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (auto it = kept_.find(key); it != kept_.end()) return it->second;
    if (!storage_) return PlistValue();
    Result<std::optional<std::string>> item = storage_->getItem(prefix_ + std::string(key));
    if (!item.ok()) {
      reportOnce(
          key, fmt::format("could not read \"{}\" ({}); it reads as absent", key, item.message()));
      return PlistValue();
    }
    if (!item.value()) return PlistValue();
    std::optional<PlistValue> value = decodePlistValueText(*item.value());
    if (!value) {
      reportOnce(key,
                 fmt::format("the stored value of \"{}\" is damaged and reads as absent", key));
      return PlistValue();
    }
    return *value;
  }

  void setObject(const PlistValue& value, std::string_view key) override EXCLUDES(mu_) {
    MutexLock lock(mu_);
    reported_.erase(std::string(key));
    // Keep the order of writes: older kept ones go first.
    if (!kept_.empty()) saveKept();
    if (!kept_.empty() || !save(key, value)) kept_.insert_or_assign(std::string(key), value);
  }

  bool synchronize() override EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (!storage_) return false;
    saveKept();
    return kept_.empty();
  }

 private:
  bool save(std::string_view key, const PlistValue& value) REQUIRES(mu_) {
    if (!storage_) return false;
    const std::string storageKey = prefix_ + std::string(key);
    const Status saved = value.isAbsent()
                             ? storage_->removeItem(storageKey)
                             : storage_->setItem(storageKey, encodePlistValueText(value));
    if (!saved.ok()) {
      // One line when saving starts to fail, not one per write while it does.
      if (!saveFailing_) {
        logf("settings {}: could not save \"{}\" ({}); kept in memory and saved again later",
             label_, key, saved.message());
      }
      saveFailing_ = true;
      return false;
    }
    saveFailing_ = false;
    return true;
  }

  void saveKept() REQUIRES(mu_) {
    while (!kept_.empty()) {
      auto it = kept_.begin();
      if (!save(it->first, it->second)) return;
      kept_.erase(it);
    }
  }

  void reportOnce(std::string_view key, const std::string& what) REQUIRES(mu_) {
    if (reported_.insert(std::string(key)).second) logf("settings {}: {}", label_, what);
  }

  const std::shared_ptr<PageStorage> storage_;
  const std::string prefix_;
  const std::string label_;
  Mutex mu_;
  // Values not in the storage yet (an absent one: a removal), newer than what it holds.
  std::map<std::string, PlistValue, std::less<>> kept_ GUARDED_BY(mu_);
  std::set<std::string, std::less<>> reported_ GUARDED_BY(mu_);
  bool saveFailing_ GUARDED_BY(mu_) = false;
};

// usable is storage when the page has one; else null, after one line saying why.
std::shared_ptr<PageStorage> usable(std::shared_ptr<PageStorage> storage) {
  const Status available = storage ? storage->available() : Status::error("no storage given");
  if (available.ok()) return storage;
  logf("settings: the page cannot keep settings ({}); they are kept in memory until it closes",
       available.message());
  return nullptr;
}

}  // namespace

PageSettingsStores::PageSettingsStores(std::shared_ptr<PageStorage> storage)
    : storage_(usable(std::move(storage))),
      standard_(std::make_shared<PageSettingsStore>(storage_, storageKeyPrefix(""), "standard")) {}

std::string PageSettingsStores::storageKeyPrefix(std::string_view suite) {
  if (suite.empty()) return "kestrava.standard/";
  std::string prefix = "kestrava.suite.";
  for (const char c : suite) {
    if (c == '%') {
      prefix += "%25";
    } else if (c == '/') {
      prefix += "%2F";
    } else {
      prefix.push_back(c);
    }
  }
  prefix.push_back('/');
  return prefix;
}

std::shared_ptr<SettingsStore> PageSettingsStores::standardUserDefaults() {
  return standard_;
}

std::shared_ptr<SettingsStore> PageSettingsStores::initWithSuiteName(std::string_view suite) {
  if (suite.empty()) return standard_;
  MutexLock lock(mu_);
  auto it = suites_.find(suite);
  if (it == suites_.end()) {
    it = suites_
             .emplace(std::string(suite),
                      std::make_shared<PageSettingsStore>(storage_, storageKeyPrefix(suite),
                                                          fmt::format("suite {}", suite)))
             .first;
  }
  return it->second;
}

}  // namespace kestrava
