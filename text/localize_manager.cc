// Language choice, folder selection and text lookup.
#include "text/localize_manager.h"

#include "core/localized_text.h"
#include "core/log.h"
#include "core/status.h"
#include "core/thread_annotations.h"
#include "text/extension_helper.h"

namespace kestrava {
namespace {

// Chooses one language from the current locale and serves texts from that language's lproj folder.
// Construction runs the whole selection: setLprojBasePath stores the code, updateCurrentBundle
// swaps the bundle and writes the standard settings, and the code then goes to ExtensionHelper.
// Lookups copy the bundle pointer under mu_ and read through the copy, so a swap during a lookup
// cannot release the bundle being read. The shared manager copies its environment from a locked
// holder when it is made, so setSharedEnvironment has to come before the first sharedInstance
// call.
constexpr std::string_view kDefaultLanguage = "en";
constexpr std::string_view kAppleLanguagesKey = "AppleLanguages";

// Order counts: chooseLanguage returns the first entry whose prefix matches, so a second "fr-"
// entry would not be reached from the locale.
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

namespace {

struct SharedEnvironment {
  Mutex mu;
  LocalizeManager::Environment environment GUARDED_BY(mu);
  bool taken GUARDED_BY(mu) = false;  // the manager has been made
};

SharedEnvironment& sharedEnvironment() {
  // Never destroyed, like the manager made from it.
  static SharedEnvironment* const shared = new SharedEnvironment();
  return *shared;
}

}  // namespace

bool LocalizeManager::setSharedEnvironment(Environment environment) {
  SharedEnvironment& shared = sharedEnvironment();
  MutexLock lock(shared.mu);
  if (shared.taken) return false;
  // Runs before the move below, which leaves environment.settings null.
  ExtensionHelper::setSettingsStores(environment.settings);
  shared.environment = std::move(environment);
  return true;
}

LocalizeManager& LocalizeManager::sharedInstance() {
  // Never destroyed: lookups may still come from other threads while the process ends.
  static LocalizeManager* const instance = [] {
    SharedEnvironment& shared = sharedEnvironment();
    Environment environment;
    {
      // The lock covers only the flag and the copy, so the locale callbacks and settings writes
      // made by the constructor run without it.
      MutexLock lock(shared.mu);
      shared.taken = true;
      environment = shared.environment;
    }
    return new LocalizeManager(std::move(environment));
  }();
  return *instance;
}

LocalizeManager::LocalizeManager(Environment environment)
    : environment_(std::move(environment)), availableLocales_(supportedLocales()) {
  // Both members read by the selection are already initialized here. getSelectedLocale never
  // returns an empty code, so setLprojBasePath does not choose a second time.
  setLprojBasePath(getSelectedLocale());
}

std::string LocalizeManager::localizedStringForKey(std::string_view key) const {
  std::shared_ptr<const Bundle> bundle;
  {
    MutexLock lock(mu_);
    bundle = currentBundle_;
  }
  if (!bundle) return std::string(key);
  return bundle->localizedStringForKey(key, "", "");
}

std::string LocalizeManager::getSelectedLocale() const {
  // An exception from a locale callback comes back as a failed result, so it ends in the default
  // language instead of leaving the constructor.
  Result<std::string> chosen = callGuarded([&] { return chooseLanguage(); });
  if (chosen.ok()) return std::move(chosen).value();
  logf("getSelectedLocale error: {}", chosen.message());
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
    // Without a "-", find gives npos and the whole code is compared. A locale "fr_FR" has the
    // language "fr", which equals the prefix of "fr-CA", so "fr-CA" is returned.
    if (code.substr(0, code.find('-')) == current) return code;
  }
  return std::string(kDefaultLanguage);
}

void LocalizeManager::setLprojBasePath(std::string_view languageCode) {
  std::string chosen = languageCode.empty() ? getSelectedLocale() : std::string(languageCode);
  {
    MutexLock lock(mu_);
    lprojBasePath_ = chosen;
  }
  // mu_ must be free here, because updateCurrentBundle takes it again, first through
  // lprojBasePath.
  updateCurrentBundle();
  if (environment_.settings) ExtensionHelper::updateLocaleCode(chosen, *environment_.settings);
}

void LocalizeManager::updateCurrentBundle() {
  const std::string code = lprojBasePath();
  const std::shared_ptr<Bundles>& bundles = environment_.bundles;
  const std::shared_ptr<const Bundle> main = bundles ? bundles->mainBundle() : nullptr;
  std::shared_ptr<const Bundle> folder;
  if (std::optional<std::string> path =
          main ? main->pathForResource(code, "lproj") : std::nullopt) {
    // path holds a value only when main, and therefore bundles, is non-null.
    folder = bundles->bundleWithPath(*path);
  }
  if (!folder) {
    logLine("lproj files not found on project directory. \n Hint:Localize your strings file");
  }
  {
    MutexLock lock(mu_);
    // A found folder replaces the current one. Without it, the next line falls back to main only
    // if nothing was loaded before; main may itself be null, and lookups then return their keys.
    if (folder) currentBundle_ = std::move(folder);
    if (!currentBundle_) currentBundle_ = main;
  }
  if (!environment_.settings) return;
  const std::shared_ptr<SettingsStore> standard = environment_.settings->standardUserDefaults();
  standard->setObject(PlistArray::make({PlistValue(code)}), kAppleLanguagesKey);
  standard->synchronize();
}

std::string LocalizeManager::lprojBasePath() const {
  MutexLock lock(mu_);
  return lprojBasePath_;
}

void installLocalizedTextLookup() {
  // The manager is fetched inside the lambda, at lookup time, so installing the lookup does not
  // yet fix the shared environment.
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
