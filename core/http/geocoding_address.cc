// The geocoding base address setting.
#include "core/http/geocoding_address.h"

#include <fmt/format.h>

#include <mutex>

namespace kestrava {
namespace {

std::mutex& addressMutex() {
  static std::mutex mu;
  return mu;
}

std::string& addressSlot() {
  static std::string address(kDefaultGeocodingBaseAddress);
  return address;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string geocodingBaseAddress() {
  std::lock_guard lock(addressMutex());
  return addressSlot();
}

Status checkGeocodingBaseAddress(std::string_view address) {
  std::string_view rest = address;
  if (startsWith(rest, "https://")) {
    rest.remove_prefix(8);
  } else if (startsWith(rest, "http://")) {
    rest.remove_prefix(7);
  } else {
    return Status::error(
        fmt::format("geocoding address \"{}\": must start with http:// or https://", address));
  }
  if (rest.empty() || rest.front() == '/') {
    return Status::error(fmt::format("geocoding address \"{}\": names no host", address));
  }
  if (address.find_first_of("?#") != std::string::npos) {
    return Status::error(
        fmt::format("geocoding address \"{}\": must not hold a query or fragment", address));
  }
  if (address.back() != '/') {
    return Status::error(fmt::format(
        "geocoding address \"{}\": must end with \"/\" (the path up to \"maps/api/\")", address));
  }
  return Status();
}

Status setGeocodingBaseAddress(std::string address) {
  if (Status checked = checkGeocodingBaseAddress(address); !checked.ok()) return checked;
  std::lock_guard lock(addressMutex());
  addressSlot() = std::move(address);
  return Status();
}

}  // namespace kestrava
