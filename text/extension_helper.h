// ExtensionHelper: the one write of the app group's settings, the chosen language code.
#pragma once

#include <memory>
#include <string_view>

#include "core/settings_store.h"

namespace kestrava {

// kAppGroupSuite is the app group every process of the application shares settings through.
inline constexpr std::string_view kAppGroupSuite = "group.Morvane.Kestrava";

class ExtensionHelper {
 public:
  ExtensionHelper() = delete;

  // updateLocaleCode stores code unchanged under "languageCode" in the app group's settings of
  // the stores start-up gave (setSettingsStores); without them the code is logged and not kept.
  // The store is opened for this one write and let go; it saves in its own time.
  static void updateLocaleCode(std::string_view code);
  // The same, with the stores given.
  static void updateLocaleCode(std::string_view code, SettingsStores& stores);

  // setSettingsStores gives updateLocaleCode(code) its stores; LocalizeManager's shared
  // environment sets them at start-up. Safe from any thread.
  static void setSettingsStores(std::shared_ptr<SettingsStores> stores);
};

}  // namespace kestrava
