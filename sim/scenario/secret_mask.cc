// Masking the geocoding key in JSON bodies.
#include "sim/scenario/secret_mask.h"

#include <string>

namespace kestrava::sim {
namespace {

constexpr std::string_view kSecretKeys[] = {"google_api_key"};

// Walks the tree depth first through objects and arrays; scalars end the descent untouched.
void maskInPlace(nlohmann::json& json) {
  if (json.is_object()) {
    for (auto& [key, value] : json.items()) {
      bool secret = false;
      for (auto name : kSecretKeys) secret = secret || key == name;
      if (secret) {
        // The whole value goes, whatever its type, so nothing beneath a masked key is visited.
        value = std::string(kMaskedSecret);
      } else {
        maskInPlace(value);
      }
    }
  } else if (json.is_array()) {
    for (auto& element : json) maskInPlace(element);
  }
}

}  // namespace

// Works on its own parameter, so a body passed as an lvalue stays unmasked.
nlohmann::json maskSecrets(nlohmann::json json) {
  maskInPlace(json);
  return json;
}

}  // namespace kestrava::sim
