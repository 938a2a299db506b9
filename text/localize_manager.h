// LocalizeManager: chooses the technician's language once per process and looks texts up in that
// language's strings folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bundle.h"
#include "core/mutex.h"
#include "core/settings_store.h"
#include "core/thread_annotations.h"
#include "text/custom_locale.h"
#include "text/system_locale.h"

namespace kestrava {

// LocalizeManager picks one of the supported languages from the current locale ("fr" gives
// "fr-CA", "es" gives "es-MX", "ja" gives "ja", anything else "en"), reads texts from the folder
// "<code>.lproj" of the main bundle, and records the choice in the standard settings
// ("AppleLanguages") and the app group's settings ("languageCode"). Lookups are safe from any
// thread and see either the old or the new folder while a selection runs.
//
//   std::string title = LocalizeManager::sharedInstance().localizedStringForKey("EventSuccess");
class LocalizeManager {
 public:
  // Environment is what the manager reads and writes, given by start-up (the platform's bundles,
  // settings stores and locale) or by a test. Without bundles every text reads as its key;
  // without settings stores the choice is not recorded.
  struct Environment {
    std::shared_ptr<Bundles> bundles;
    std::shared_ptr<SettingsStores> settings;
    LocaleSource locale;
  };

  // setSharedEnvironment gives the process's manager its environment, and ExtensionHelper its
  // settings stores. Start-up calls it before the first lookup; once the manager is made, later
  // environments are not taken (false).
  static bool setSharedEnvironment(Environment environment);

  // sharedInstance is the process's manager, made by the first call (also when first calls come
  // from several threads at once) on the environment start-up gave (an empty one when none was
  // given), with its selection finished before any caller gets it; it lives until the process
  // ends.
  static LocalizeManager& sharedInstance();

  // Creation: the four supported languages, then the selection that getSelectedLocale makes.
  explicit LocalizeManager(Environment environment);
  LocalizeManager(const LocalizeManager&) = delete;
  LocalizeManager& operator=(const LocalizeManager&) = delete;

  // localizedStringForKey returns the text of key in the current folder, or key itself when the
  // table lacks it.
  std::string localizedStringForKey(std::string_view key) const EXCLUDES(mu_);

  // getSelectedLocale returns the language code the current locale calls for: the first
  // supported language whose code (before any "-") equals the locale's language, else "en".
  // Writes the log line "<current language>-<preferred language>".
  std::string getSelectedLocale() const;

  // setLprojBasePath selects the folder of languageCode, or the one getSelectedLocale chooses
  // when languageCode is empty, loads it and records the code in the app group's settings.
  void setLprojBasePath(std::string_view languageCode) EXCLUDES(mu_);

  // updateCurrentBundle loads the folder named by lprojBasePath; without such a folder it logs
  // and keeps the folder in use (the main bundle at first). Stores "AppleLanguages" =
  // [lprojBasePath] in the standard settings and saves them at once.
  void updateCurrentBundle() EXCLUDES(mu_);

  std::string lprojBasePath() const EXCLUDES(mu_);
  const std::vector<CustomLocale>& availableLocales() const { return availableLocales_; }

 private:
  std::string chooseLanguage() const;

  const Environment environment_;
  const std::vector<CustomLocale> availableLocales_;
  mutable Mutex mu_;
  std::string lprojBasePath_ GUARDED_BY(mu_);
  std::shared_ptr<const Bundle> currentBundle_ GUARDED_BY(mu_);
};

// installLocalizedTextLookup makes the shared manager the core's text lookup (localizedText).
// Start-up code calls it once; the manager is made on the first lookup.
void installLocalizedTextLookup();
// The same with a given manager (tests); the lookup keeps it alive.
void installLocalizedTextLookup(std::shared_ptr<const LocalizeManager> manager);

}  // namespace kestrava
