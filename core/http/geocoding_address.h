// The geocoding service's base address: a setting of the process, the public service unless the
// program that starts the watch says otherwise (the simulator points it at its stand-in).
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"

namespace kestrava {

// The address of the public service's web interface up to and including "maps/api/".
inline constexpr std::string_view kDefaultGeocodingBaseAddress =
    "https://maps.googleapis.com/maps/api/";

// geocodingBaseAddress is the address in force. Safe from any thread.
std::string geocodingBaseAddress();

// checkGeocodingBaseAddress says whether address can be the base address, and if not, why.
Status checkGeocodingBaseAddress(std::string_view address);

// setGeocodingBaseAddress replaces it. The address must start with "http://" or "https://", name
// a host, end with "/" and hold no query or fragment; otherwise it is refused and the setting
// stays as it was. Safe from any thread.
Status setGeocodingBaseAddress(std::string address);

}  // namespace kestrava
