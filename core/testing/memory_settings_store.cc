// In-memory settings stores.
#include "core/testing/memory_settings_store.h"

namespace kestrava {

// Settings are kept in maps under a mutex and last only as long as their store. The interface
// calls and the concrete accessors both end in standard() or suite(), so a test reads the same
// object that the code under test writes to.
PlistValue MemorySettingsStore::objectForKey(std::string_view key) {
  MutexLock lock(mu_);
  auto it = values_.find(key);
  return it == values_.end() ? PlistValue() : it->second;
}

void MemorySettingsStore::setObject(const PlistValue& value, std::string_view key) {
  MutexLock lock(mu_);
  // An absent value is not stored, so a removed key leaves no entry behind; removing an unknown
  // key does nothing.
  if (value.isAbsent()) {
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
    return;
  }
  values_.insert_or_assign(std::string(key), value);
}

bool MemorySettingsStore::synchronize() {
  MutexLock lock(mu_);
  ++synchronizeCount_;
  return true;
}

int MemorySettingsStore::synchronizeCount() const {
  MutexLock lock(mu_);
  return synchronizeCount_;
}

std::shared_ptr<SettingsStore> MemorySettingsStores::standardUserDefaults() {
  return standard();
}

std::shared_ptr<SettingsStore> MemorySettingsStores::initWithSuiteName(std::string_view suite) {
  if (suite.empty()) return standard();
  // The parameter hides the method of the same name, hence this->.
  return this->suite(suite);
}

std::shared_ptr<MemorySettingsStore> MemorySettingsStores::standard() {
  MutexLock lock(mu_);
  return standard_;
}

std::shared_ptr<MemorySettingsStore> MemorySettingsStores::suite(std::string_view name) {
  MutexLock lock(mu_);
  auto it = suites_.find(name);
  if (it == suites_.end()) {
    // Creating the store under the lock gives two threads that ask for a new suite the same store.
    it = suites_.emplace(std::string(name), std::make_shared<MemorySettingsStore>()).first;
  }
  return it->second;
}

}  // namespace kestrava
