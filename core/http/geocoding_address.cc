// The geocoding base address setting.
#include "core/http/geocoding_address.h"

#include <fmt/format.h>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava {
namespace {

// Keeps one process-wide address behind a mutex and lets a new one in only after a check of its
// form. The setter runs that check before it takes the lock, so a refused address leaves the
// setting untouched. Readers get a copy made under the lock, never a reference into the slot.
struct AddressSlot {
  Mutex mu;
  std::string address GUARDED_BY(mu){kDefaultGeocodingBaseAddress};
};

AddressSlot& addressSlot() {
  static AddressSlot slot;
  return slot;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string geocodingBaseAddress() {
  AddressSlot& slot = addressSlot();
  MutexLock lock(slot.mu);
  return slot.address;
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
  // back() needs a non-empty address, which holds here because a scheme and at least one more
  // character were found above.
  if (address.back() != '/') {
    return Status::error(fmt::format(
        "geocoding address \"{}\": must end with \"/\" (the path up to \"maps/api/\")", address));
  }
  return Status();
}

Status setGeocodingBaseAddress(std::string address) {
  if (Status checked = checkGeocodingBaseAddress(address); !checked.ok()) return checked;
  AddressSlot& slot = addressSlot();
  MutexLock lock(slot.mu);
  slot.address = std::move(address);
  return Status();
}

}  // namespace kestrava
