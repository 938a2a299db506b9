// In-memory settings stores: the test double of the settings seam, one store per suite shared by
// every caller.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/mutex.h"
#include "core/settings_store.h"
#include "core/thread_annotations.h"

namespace kestrava {

// MemorySettingsStore keeps values in memory only.
class MemorySettingsStore final : public SettingsStore {
 public:
  PlistValue objectForKey(std::string_view key) override EXCLUDES(mu_);
  void setObject(const PlistValue& value, std::string_view key) override EXCLUDES(mu_);
  bool synchronize() override EXCLUDES(mu_);

  // synchronizeCount tells tests how often synchronize ran.
  int synchronizeCount() const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::map<std::string, PlistValue, std::less<>> values_ GUARDED_BY(mu_);
  int synchronizeCount_ GUARDED_BY(mu_) = 0;
};

// MemorySettingsStores hands out one MemorySettingsStore per suite, shared by every caller, as
// an app group's settings are.
class MemorySettingsStores final : public SettingsStores {
 public:
  std::shared_ptr<SettingsStore> standardUserDefaults() override;
  std::shared_ptr<SettingsStore> initWithSuiteName(std::string_view suite) override;

  // standard and suite give the concrete stores to tests.
  std::shared_ptr<MemorySettingsStore> standard() EXCLUDES(mu_);
  std::shared_ptr<MemorySettingsStore> suite(std::string_view name) EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::shared_ptr<MemorySettingsStore> standard_ GUARDED_BY(mu_) =
      std::make_shared<MemorySettingsStore>();
  std::map<std::string, std::shared_ptr<MemorySettingsStore>, std::less<>> suites_ GUARDED_BY(mu_);
};

}  // namespace kestrava
