// CustomLocale: one language the watch supports (its strings folder, country code and name).
#pragma once

#include <string>
#include <string_view>

namespace kestrava {

// CustomLocale keeps its own copy of each text.
//
//   CustomLocale fr = CustomLocale::initWithLanguageCode("fr-CA", "ca", "Canada");
class CustomLocale {
 public:
  CustomLocale(std::string_view languageCode, std::string_view countryCode, std::string_view name)
      : languageCode_(languageCode), countryCode_(countryCode), name_(name) {}
  static CustomLocale initWithLanguageCode(std::string_view languageCode,
                                           std::string_view countryCode, std::string_view name) {
    return CustomLocale(languageCode, countryCode, name);
  }

  // languageCode names the strings folder ("fr-CA") and the language to match.
  const std::string& languageCode() const { return languageCode_; }
  // countryCode is the lower-case country code ("ca").
  const std::string& countryCode() const { return countryCode_; }
  // name is the country's English name ("Canada").
  const std::string& name() const { return name_; }

  void setLanguageCode(std::string_view languageCode) { languageCode_ = languageCode; }
  void setCountryCode(std::string_view countryCode) { countryCode_ = countryCode; }
  void setName(std::string_view name) { name_ = name; }

  friend bool operator==(const CustomLocale&, const CustomLocale&) = default;

 private:
  std::string languageCode_;
  std::string countryCode_;
  std::string name_;
};

}  // namespace kestrava
