// Language choice, folder selection and text lookup.
#include "text/localize_manager.h"

#include <exception>

#include "core/localized_text.h"
#include "core/log.h"
#include "text/extension_helper.h"

namespace kestrava {
namespace {

constexpr std::string_view kDefaultLanguage = "en";
constexpr std::string_view kAppleLanguagesKey = "AppleLanguages";

std::vector<CustomLocale> supportedLocales() {
  return {
      CustomLocale::initWithLanguageCode("en", "gb", "United Kingdom"),
      CustomLocale::initWithLanguageCode("ja", "jp", "Japan"),
      CustomLocale::initWithLanguageCode("fr-CA", "ca", "Canada"),
      CustomLocale::initWithLanguageCode("es-MX", "mx", "Mexico"),
  };
}

// "%@" of a missing text reads "(null)".
std::string orNull(const std::string& text) {
  return text.empty() ? "(null)" : text;
}

}  // namespace

LocalizeManager::Environment LocalizeManager::Environment::platform() {
  Environment environment;
  // The platform sources live until the process ends; the pointers only borrow them.
  environment.bundles = std::shared_ptr<Bundles>(std::shared_ptr<Bundles>(), &defaultBundles());
  environment.settings =
      std::shared_ptr<SettingsStores>(std::shared_ptr<SettingsStores>(), &defaultSettingsStores());
  environment.locale = systemLocaleSource();
  return environment;
}

LocalizeManager& LocalizeManager::sharedInstance() {
  // Never destroyed: lookups may still come from other threads while the process ends.
  static LocalizeManager* const instance = new LocalizeManager(Environment::platform());
  return *instance;
}

LocalizeManager::LocalizeManager(Environment environment)
    : environment_(std::move(environment)), availableLocales_(supportedLocales()) {
  setLprojBasePath(getSelectedLocale());
}

std::string LocalizeManager::localizedStringForKey(std::string_view key) const {
  std::shared_ptr<const Bundle> bundle;
  {
    std::lock_guard lock(mu_);
    bundle = currentBundle_;
  }
  if (!bundle) return std::string(key);
  return bundle->localizedStringForKey(key, "", "");
}

std::string LocalizeManager::getSelectedLocale() const {
  try {
    return chooseLanguage();
  } catch (const std::exception& e) {
    logf("getSelectedLocale error: {}", e.what());
  } catch (...) {
    logLine("getSelectedLocale error: unknown error");
  }
  return std::string(kDefaultLanguage);
}

std::string LocalizeManager::chooseLanguage() const {
  const LocaleSource& locale = environment_.locale;
  const std::vector<std::string> preferred =
      locale.preferredLanguages ? locale.preferredLanguages() : std::vector<std::string>{};
  const std::string preferredLanguage = preferred.empty() ? "" : languageCodeOf(preferred.front());
  const std::string current =
      locale.currentLocaleIdentifier ? languageCodeOf(locale.currentLocaleIdentifier()) : "";
  // The preferred language is only reported; the current locale alone decides.
  logf("{}-{}", orNull(current), orNull(preferredLanguage));
  if (current.empty()) return std::string(kDefaultLanguage);
  for (const CustomLocale& candidate : availableLocales_) {
    const std::string& code = candidate.languageCode();
    if (code.substr(0, code.find('-')) == current) return code;
  }
  return std::string(kDefaultLanguage);
}

void LocalizeManager::setLprojBasePath(std::string_view languageCode) {
  std::string chosen = languageCode.empty() ? getSelectedLocale() : std::string(languageCode);
  {
    std::lock_guard lock(mu_);
    lprojBasePath_ = chosen;
  }
  updateCurrentBundle();
  ExtensionHelper::updateLocaleCode(chosen, *environment_.settings);
}

void LocalizeManager::updateCurrentBundle() {
  const std::string code = lprojBasePath();
  Bundles& bundles = *environment_.bundles;
  const std::shared_ptr<const Bundle> main = bundles.mainBundle();
  std::shared_ptr<const Bundle> folder;
  if (std::optional<std::string> path = main->pathForResource(code, "lproj")) {
    folder = bundles.bundleWithPath(*path);
  }
  if (!folder) {
    logLine("lproj files not found on project directory. \n Hint:Localize your strings file");
  }
  {
    std::lock_guard lock(mu_);
    if (folder) currentBundle_ = std::move(folder);
    if (!currentBundle_) currentBundle_ = main;
  }
  const std::shared_ptr<SettingsStore> standard = environment_.settings->standardUserDefaults();
  standard->setObject(PlistArray::make({PlistValue(code)}), kAppleLanguagesKey);
  standard->synchronize();
}

std::string LocalizeManager::lprojBasePath() const {
  std::lock_guard lock(mu_);
  return lprojBasePath_;
}

void installLocalizedTextLookup() {
  setTextLookup([](std::string_view key) {
    return LocalizeManager::sharedInstance().localizedStringForKey(key);
  });
}

void installLocalizedTextLookup(std::shared_ptr<const LocalizeManager> manager) {
  setTextLookup([manager = std::move(manager)](std::string_view key) {
    return manager->localizedStringForKey(key);
  });
}

}  // namespace kestrava
