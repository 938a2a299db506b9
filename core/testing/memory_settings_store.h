// In-memory settings stores: the test double of the settings seam, one store per suite shared by
// every caller.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/settings_store.h"

namespace kestrava {

// MemorySettingsStore keeps values in memory only.
class MemorySettingsStore final : public SettingsStore {
 public:
  PlistValue objectForKey(std::string_view key) override;
  void setObject(const PlistValue& value, std::string_view key) override;
  bool synchronize() override;

  // synchronizeCount tells tests how often synchronize ran.
  int synchronizeCount() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, PlistValue, std::less<>> values_;
  int synchronizeCount_ = 0;
};

// MemorySettingsStores hands out one MemorySettingsStore per suite, shared by every caller, as
// an app group's settings are.
class MemorySettingsStores final : public SettingsStores {
 public:
  std::shared_ptr<SettingsStore> standardUserDefaults() override;
  std::shared_ptr<SettingsStore> initWithSuiteName(std::string_view suite) override;

  // standard and suite give the concrete stores to tests.
  std::shared_ptr<MemorySettingsStore> standard();
  std::shared_ptr<MemorySettingsStore> suite(std::string_view name);

 private:
  std::mutex mu_;
  std::shared_ptr<MemorySettingsStore> standard_ = std::make_shared<MemorySettingsStore>();
  std::map<std::string, std::shared_ptr<MemorySettingsStore>, std::less<>> suites_;
};

}  // namespace kestrava
