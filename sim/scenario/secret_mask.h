// Secrets in what the simulator shows and writes: the geocoding key never leaves it in the clear.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrava::sim {

inline constexpr std::string_view kMaskedSecret = "•••";

// maskSecrets replaces the value of every "google_api_key" member, at any depth, with "•••".
// The inspector's lines and recorded scenarios pass their bodies through it.
nlohmann::json maskSecrets(nlohmann::json json);

}  // namespace kestrava::sim
