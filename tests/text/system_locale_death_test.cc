// The system locale source reads the process's environment: each check runs in a child process
// (a death test), so only where there are processes to start (not in the web build).
#include "text/system_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kestrava {
namespace {

// exitWithLocaleCheck ends a child process with 0 when the system source reports the current
// language and the preferred languages expected.
[[noreturn]] void exitWithLocaleCheck(const char* language, std::vector<std::string> preferred) {
  LocaleSource source = systemLocaleSource();
  const bool ok = languageCodeOf(source.currentLocaleIdentifier()) == language &&
                  source.preferredLanguages() == preferred;
  std::exit(ok ? 0 : 1);
}

// ICU reads the locale from the environment once per process, so each check runs in a fresh one.
TEST(SystemLocaleDeathTest, CurrentLocaleAndPreferredLanguagesComeFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("LC_ALL", "fr_CA.UTF-8", 1);
  setenv("LANGUAGE", "ja:en", 1);
  EXPECT_EXIT(exitWithLocaleCheck("fr", {"ja", "en"}), ::testing::ExitedWithCode(0), "");
  unsetenv("LANGUAGE");
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EXIT(exitWithLocaleCheck("de", {"de_DE"}), ::testing::ExitedWithCode(0), "");
  unsetenv("LC_ALL");
}

}  // namespace
}  // namespace kestrava
