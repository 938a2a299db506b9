// SettingsStore: the seam to persistent key-value settings, as the platform's NSUserDefaults
// offers them (the application's standard settings and the settings of an app group).
#pragma once

#include <memory>
#include <string_view>

#include "core/plist_value.h"

namespace kestrava {

// SettingsStore holds PlistValues by key; every kind reads back as it was written. Safe from any
// thread. Failures to read or save are logged; they never throw.
class SettingsStore {
 public:
  SettingsStore() = default;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;
  virtual ~SettingsStore() = default;

  // objectForKey returns the value stored under key, or an absent value.
  virtual PlistValue objectForKey(std::string_view key) = 0;
  // setObject stores value under key; an absent value removes the key.
  virtual void setObject(const PlistValue& value, std::string_view key) = 0;
  void removeObjectForKey(std::string_view key) { setObject(PlistValue(), key); }
  // synchronize saves what is not saved yet; false when something could not be saved.
  virtual bool synchronize() = 0;
};

// SettingsStores opens stores: the standard settings of the application and the settings of a
// suite (an app group such as "group.Morvane.Kestrava", shared by the group's processes). The
// platform implements it; start-up hands it to those that keep settings.
class SettingsStores {
 public:
  SettingsStores() = default;
  SettingsStores(const SettingsStores&) = delete;
  SettingsStores& operator=(const SettingsStores&) = delete;
  virtual ~SettingsStores() = default;

  // standardUserDefaults returns the application's standard settings; never null.
  virtual std::shared_ptr<SettingsStore> standardUserDefaults() = 0;
  // initWithSuiteName returns the settings of suite; never null (a suite that cannot be stored
  // is logged and served from memory). An empty suite gives the standard settings.
  virtual std::shared_ptr<SettingsStore> initWithSuiteName(std::string_view suite) = 0;
};

}  // namespace kestrava
