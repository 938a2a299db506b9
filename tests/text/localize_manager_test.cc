// The language choice, folder selection, recorded settings and text lookup of LocalizeManager.
#include "text/localize_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/localized_text.h"
#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "core/testing/memory_bundle.h"
#include "core/testing/memory_settings_store.h"
#include "core/watch_environment.h"
#include "text/extension_helper.h"

namespace kestrava {
namespace {

constexpr std::string_view kNoFolderLine =
    "lproj files not found on project directory. \n Hint:Localize your strings file";

// A main bundle whose own texts are English, with the folders a test asks for.
std::shared_ptr<MemoryBundles> bundlesWith(std::initializer_list<const char*> codes) {
  // The main text differs from the folder texts, so a looked-up string shows which bundle
  // answered: "Clock In (main)", or "Clock In ja" for the ja folder.
  auto bundles =
      std::make_shared<MemoryBundles>(StringTableEntries{{"Menuitem1", "Clock In (main)"}});
  for (const char* code : codes) {
    bundles->addLocalization(code, {{"Menuitem1", std::string("Clock In ") + code}});
  }
  return bundles;
}

LocaleSource localeOf(std::string current, std::vector<std::string> preferred) {
  return LocaleSource{[current] { return current; }, [preferred] { return preferred; }};
}

// Shares its bundles and stores with the manager it makes, so a test can read back what the
// manager wrote. A test that wants other folders must replace bundles before calling make, which
// copies the pointer.
struct Fixture {
  std::shared_ptr<MemoryBundles> bundles = bundlesWith({"en", "ja", "fr-CA", "es-MX"});
  std::shared_ptr<MemorySettingsStores> settings = std::make_shared<MemorySettingsStores>();

  std::unique_ptr<LocalizeManager> make(LocaleSource locale) {
    return std::make_unique<LocalizeManager>(
        LocalizeManager::Environment{bundles, settings, std::move(locale)});
  }
  PlistValue appleLanguages() { return settings->standard()->objectForKey("AppleLanguages"); }
  // The choice is kept twice: as a one-element list under AppleLanguages in the standard store,
  // and as a plain string under languageCode in this group suite, which ExtensionHelper writes as
  // well.
  PlistValue groupLanguageCode() {
    return settings->suite("group.Morvane.Kestrava")->objectForKey("languageCode");
  }
};

PlistValue listOf(const char* code) {
  return PlistValue(PlistArray::make({PlistValue(code)}));
}

struct ChoiceCase {
  const char* current;
  std::vector<std::string> preferred;
  const char* expected;
  const char* logLine;
};

class LanguageChoice : public ::testing::TestWithParam<ChoiceCase> {};

// The capture must exist before the manager, because the language is chosen, logged and recorded
// while the manager is built.
TEST_P(LanguageChoice, FollowsTheCurrentLocaleAndIsRecorded) {
  const ChoiceCase& c = GetParam();
  Fixture f;
  ScopedLogCapture log;
  auto manager = f.make(localeOf(c.current, c.preferred));
  EXPECT_EQ(manager->lprojBasePath(), c.expected) << c.current;
  EXPECT_EQ(manager->localizedStringForKey("Menuitem1"), std::string("Clock In ") + c.expected);
  EXPECT_EQ(f.appleLanguages(), listOf(c.expected));
  // Building the manager synchronizes the standard store exactly once, and the lookups above add
  // nothing to that count.
  EXPECT_EQ(f.settings->standard()->synchronizeCount(), 1);
  EXPECT_EQ(f.groupLanguageCode(), PlistValue(c.expected));
  EXPECT_TRUE(log.sink().contains(c.logLine)) << "expected the log line " << c.logLine;
  EXPECT_FALSE(log.sink().contains("lproj files not found"));
}

// The log line joins the language part of the current locale with that of the first preferred
// language, and a missing one reads (null): es_ES with es-419 logs es-es. The region plays no part
// in picking the folder, so fr_FR and fr_CA.UTF-8 both give fr-CA. A language that is not offered,
// such as de, gives en.
INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageChoice,
    ::testing::Values(ChoiceCase{"fr_FR", {"fr"}, "fr-CA", "fr-fr"},
                      ChoiceCase{"fr_CA.UTF-8", {"fr_CA"}, "fr-CA", "fr-fr"},
                      ChoiceCase{"es_ES", {"es-419"}, "es-MX", "es-es"},
                      ChoiceCase{"ja_JP", {"ja"}, "ja", "ja-ja"},
                      ChoiceCase{"en_US", {"en-US"}, "en", "en-en"},
                      ChoiceCase{"de_DE", {"de"}, "en", "de-de"},
                      // Only the current locale counts; the preferred language is reported.
                      ChoiceCase{"en_GB", {"ja", "en"}, "en", "en-ja"},
                      ChoiceCase{"en_US_POSIX", {}, "en", "en-(null)"},
                      ChoiceCase{"", {"fr"}, "en", "(null)-fr"},
                      // Matching is exact: "fr" must not match a code merely starting with it.
                      ChoiceCase{"f", {}, "en", "f-(null)"}));

// The recorded code and the texts in use can differ: with no fr-CA folder the code is still
// reported and stored, while the texts come from the main bundle.
TEST(LocalizeManager, MissingFolderKeepsMainBundleTextsAndStillRecordsTheChoice) {
  Fixture f;
  f.bundles = bundlesWith({"en", "ja"});  // no fr-CA.lproj
  ScopedLogCapture log;
  auto manager = f.make(localeOf("fr_CA", {"fr"}));
  EXPECT_TRUE(log.sink().contains(kNoFolderLine));
  EXPECT_EQ(manager->lprojBasePath(), "fr-CA");
  EXPECT_EQ(manager->localizedStringForKey("Menuitem1"), "Clock In (main)");
  EXPECT_EQ(f.appleLanguages(), listOf("fr-CA"));
  EXPECT_EQ(f.groupLanguageCode(), PlistValue("fr-CA"));
}

// A code without a folder is recorded but leaves the earlier texts in force: after ja, choosing de
// stores de and still reads "Clock In ja".
TEST(LocalizeManager, MissingFolderLaterKeepsTheFolderInUse) {
  Fixture f;
  auto manager = f.make(localeOf("ja_JP", {}));
  ScopedLogCapture log;
  manager->setLprojBasePath("de");
  EXPECT_TRUE(log.sink().contains(kNoFolderLine));
  EXPECT_EQ(manager->localizedStringForKey("Menuitem1"), "Clock In ja");
  EXPECT_EQ(f.appleLanguages(), listOf("de"));
}

TEST(LocalizeManager, MissingKeyGivesTheKey) {
  Fixture f;
  auto manager = f.make(localeOf("en_US", {}));
  EXPECT_EQ(manager->localizedStringForKey("NoSuchKey"), "NoSuchKey");
  EXPECT_EQ(manager->localizedStringForKey(""), "");
}

// An empty code drops the explicit choice and asks the locale source again. Here es_MX gives
// es-MX, ja overrides it, and the empty code brings es-MX back and records it.
TEST(LocalizeManager, EmptyCodeSelectsAsTheLocaleSays) {
  Fixture f;
  auto manager = f.make(localeOf("es_MX", {}));
  manager->setLprojBasePath("ja");
  EXPECT_EQ(manager->localizedStringForKey("Menuitem1"), "Clock In ja");
  EXPECT_EQ(f.groupLanguageCode(), PlistValue("ja"));
  manager->setLprojBasePath("");
  EXPECT_EQ(manager->lprojBasePath(), "es-MX");
  EXPECT_EQ(manager->localizedStringForKey("Menuitem1"), "Clock In es-MX");
  EXPECT_EQ(f.appleLanguages(), listOf("es-MX"));
}

// Only the call for the current locale throws. The manager has to catch it, since an exception
// leaving its constructor would end the test at make. The preferred language, fr, is not used as a
// substitute.
TEST(LocalizeManager, FailingLocaleSourceFallsBackToEnglish) {
  Fixture f;
  ScopedLogCapture log;
  LocaleSource broken{[]() -> std::string { throw std::runtime_error("locale service gone"); },
                      [] { return std::vector<std::string>{"fr"}; }};
  auto manager = f.make(broken);
  EXPECT_TRUE(log.sink().contains("getSelectedLocale error: locale service gone"));
  EXPECT_EQ(manager->lprojBasePath(), "en");
  EXPECT_EQ(manager->localizedStringForKey("Menuitem1"), "Clock In en");
}

TEST(LocalizeManager, OffersTheFourLanguagesInOrder) {
  Fixture f;
  auto manager = f.make(localeOf("en", {}));
  const std::vector<CustomLocale> expected = {
      CustomLocale("en", "gb", "United Kingdom"), CustomLocale("ja", "jp", "Japan"),
      CustomLocale("fr-CA", "ca", "Canada"), CustomLocale("es-MX", "mx", "Mexico")};
  EXPECT_EQ(manager->availableLocales(), expected);
}

TEST(LocalizeManager, InstalledLookupServesTheCore) {
  Fixture f;
  std::shared_ptr<const LocalizeManager> manager = f.make(localeOf("ja_JP", {}));
  // The lookup in force before comes back at the end, in place of the one installed here.
  WatchEnvironment environment({.textLookup = nullptr});
  // The environment above is declared after the manager, so it is destroyed first, and the earlier
  // lookup is back before the test lets go of its manager.
  installLocalizedTextLookup(manager);
  EXPECT_EQ(localizedText("Menuitem1"), "Clock In ja");
  EXPECT_EQ(localizedText("Unknown"), "Unknown");
}

// Null bundles and stores are accepted: the language is still chosen from the locale, and a lookup
// falls back to the key.
TEST(LocalizeManager, WithoutBundlesOrSettingsTextsReadAsTheirKeys) {
  LocalizeManager manager(LocalizeManager::Environment{nullptr, nullptr, localeOf("ja_JP", {})});
  EXPECT_EQ(manager.lprojBasePath(), "ja");
  EXPECT_EQ(manager.localizedStringForKey("Menuitem1"), "Menuitem1");
}

// The shared manager and ExtensionHelper's own stores come from the environment start-up gives,
// and only the first one before the manager exists counts.
TEST(LocalizeManager, SharedInstanceUsesTheEnvironmentGivenAtStartUp) {
  // This test depends on process-wide state. If anything gave a shared environment or created the
  // shared manager earlier in the same process, the ASSERT below would fail.
  ScopedLogCapture capture;
  ExtensionHelper::updateLocaleCode("fr-CA");
  EXPECT_EQ(capture.sink().lines(),
            std::vector<std::string>{"languageCode fr-CA not kept: no settings stores were given"});

  Fixture f;
  ASSERT_TRUE(LocalizeManager::setSharedEnvironment(
      LocalizeManager::Environment{f.bundles, f.settings, localeOf("ja_JP", {})}));
  EXPECT_EQ(LocalizeManager::sharedInstance().localizedStringForKey("Menuitem1"), "Clock In ja");
  EXPECT_EQ(f.groupLanguageCode(), PlistValue("ja"));

  ExtensionHelper::updateLocaleCode("es-MX");
  EXPECT_EQ(f.groupLanguageCode(), PlistValue("es-MX"));

  // A late environment is refused as a whole: its French locale does not change the text, and the
  // next code, en, still lands in the first fixture's stores.
  Fixture other;
  EXPECT_FALSE(LocalizeManager::setSharedEnvironment(
      LocalizeManager::Environment{other.bundles, other.settings, localeOf("fr_CA", {})}));
  EXPECT_EQ(LocalizeManager::sharedInstance().localizedStringForKey("Menuitem1"), "Clock In ja");
  ExtensionHelper::updateLocaleCode("en");
  EXPECT_EQ(f.groupLanguageCode(), PlistValue("en"));
}

TEST(CustomLocale, KeepsItsOwnCopies) {
  std::string code = "fr-CA";
  CustomLocale locale = CustomLocale::initWithLanguageCode(code, "ca", "Canada");
  code = "xx";
  EXPECT_EQ(locale.languageCode(), "fr-CA");
  locale.setCountryCode("fr");
  locale.setName("France");
  locale.setLanguageCode("fr");
  EXPECT_EQ(locale, CustomLocale("fr", "fr", "France"));
}

// This overload takes its stores as an argument, so it needs no shared environment. The standard
// store must stay untouched.
TEST(ExtensionHelper, StoresTheCodeInTheAppGroup) {
  MemorySettingsStores stores;
  ExtensionHelper::updateLocaleCode("es-MX", stores);
  EXPECT_EQ(stores.suite("group.Morvane.Kestrava")->objectForKey("languageCode"),
            PlistValue("es-MX"));
  EXPECT_TRUE(stores.standard()->objectForKey("languageCode").isAbsent());
}

// The language is what precedes the first underscore or hyphen. The C locale counts as English,
// while an empty identifier stays empty instead of becoming en.
TEST(SystemLocale, LanguageCodeOfIdentifiers) {
  EXPECT_EQ(languageCodeOf("fr_CA.UTF-8"), "fr");
  EXPECT_EQ(languageCodeOf("es-MX"), "es");
  EXPECT_EQ(languageCodeOf("zh-Hant-TW"), "zh");
  EXPECT_EQ(languageCodeOf("C"), "en");
  EXPECT_EQ(languageCodeOf(""), "");
}

}  // namespace
}  // namespace kestrava
