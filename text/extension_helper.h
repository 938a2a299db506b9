// ExtensionHelper: the one write of the app group's settings, the chosen language code.
#pragma once

#include <string_view>

#include "text/settings_store.h"

namespace kestrava {

// kAppGroupSuite is the app group every process of the application shares settings through.
inline constexpr std::string_view kAppGroupSuite = "group.Morvane.Kestrava";

class ExtensionHelper {
 public:
  ExtensionHelper() = delete;

  // updateLocaleCode stores code unchanged under "languageCode" in the app group's settings. The
  // store is opened for this one write and let go; it saves in its own time.
  static void updateLocaleCode(std::string_view code);
  // The same, with the stores given (tests).
  static void updateLocaleCode(std::string_view code, SettingsStores& stores);
};

}  // namespace kestrava
