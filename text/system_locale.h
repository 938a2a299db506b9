// The device's locale as the language choice reads it: the current locale and the preferred
// languages.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// LocaleSource tells the current locale and the preferred languages; either may throw, which the
// language choice reports and survives.
struct LocaleSource {
  // currentLocaleIdentifier names the current locale ("fr_CA", "en_US_POSIX").
  std::function<std::string()> currentLocaleIdentifier;
  // preferredLanguages lists the user's languages, most preferred first ("ja", "en-US").
  std::function<std::vector<std::string>()> preferredLanguages;
};

// systemLocaleSource reads the process: the current locale is ICU's default locale, which ICU
// takes from LC_ALL, LC_MESSAGES or LANG; the preferred languages come from LANGUAGE (a colon
// separated list), or are the current locale alone when LANGUAGE is unset or empty.
LocaleSource systemLocaleSource();

// languageCodeOf returns the language code of a locale identifier, POSIX or BCP 47 style
// ("fr_CA.UTF-8" → "fr", "zh-Hant-TW" → "zh"); empty when it has none.
std::string languageCodeOf(std::string_view localeIdentifier);

}  // namespace kestrava
