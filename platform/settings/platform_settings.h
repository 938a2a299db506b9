// platformSettingsStores: the application's settings stores on the platform the build is for
// (SQLite files on Linux, the page's localStorage in the web build).
#pragma once

#include <memory>

#include "core/settings_store.h"

namespace kestrava {

// platformSettingsStores is the application's stores, one for the process (so its standard
// settings are one store); start-up gives them to those that keep settings.
std::shared_ptr<SettingsStores> platformSettingsStores();

}  // namespace kestrava
