// The process's locale through ICU and the environment.
#include "text/system_locale.h"

#include <unicode/locid.h>

#include <cstdlib>

namespace kestrava {

// Builds a source whose two callbacks read the process when they are called, not when the source
// is made, so a later change of ICU's default locale shows in the next call. The preferred list
// always has at least one entry, because the default locale fills in when LANGUAGE yields none.
LocaleSource systemLocaleSource() {
  LocaleSource source;
  source.currentLocaleIdentifier = [] { return std::string(icu::Locale::getDefault().getName()); };
  source.preferredLanguages = [] {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE")) {
      std::string_view rest(list);
      while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // For "ja::en" this gives "ja", an empty entry that is skipped, and "en"; the last entry
        // has no colon, so substr takes the rest.
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty()) languages.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
      }
    }
    if (languages.empty()) languages.emplace_back(icu::Locale::getDefault().getName());
    return languages;
  };
  return source;
}

std::string languageCodeOf(std::string_view localeIdentifier) {
  if (localeIdentifier.empty()) return {};
  // The POSIX locale ("C", "C.UTF-8", "POSIX") is ICU's en_US_POSIX.
  const std::string_view base = localeIdentifier.substr(0, localeIdentifier.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return "en";
  const icu::Locale locale = icu::Locale::createCanonical(std::string(localeIdentifier).c_str());
  if (locale.isBogus()) return {};
  return locale.getLanguage();
}

}  // namespace kestrava
