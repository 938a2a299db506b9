// The application's settings stores in the web build: one PageSettingsStores over localStorage.
#include "platform/settings/platform_settings.h"
#include "platform/web/browser_storage.h"
#include "platform/web/page_settings_store.h"

namespace kestrava {

std::shared_ptr<SettingsStores> platformSettingsStores() {
  static const auto stores = std::make_shared<PageSettingsStores>(browserStorage());
  return stores;
}

}  // namespace kestrava
