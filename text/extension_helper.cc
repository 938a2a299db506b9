// The app group's language code.
#include "text/extension_helper.h"

namespace kestrava {

void ExtensionHelper::updateLocaleCode(std::string_view code) {
  updateLocaleCode(code, defaultSettingsStores());
}

void ExtensionHelper::updateLocaleCode(std::string_view code, SettingsStores& stores) {
  stores.initWithSuiteName(kAppGroupSuite)->setObject(PlistValue(code), "languageCode");
}

}  // namespace kestrava
