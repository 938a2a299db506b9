// The stored form of settings values: any bytes read, and what reads must write and read back the
// same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/settings/plist_codec.h"

using namespace kestrava;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::quietLog();
  auto value = decodePlistValue(std::vector<std::uint8_t>(data, data + size));
  if (!value) return 0;
  auto again = decodePlistValue(encodePlistValue(*value));
  fuzz::check(again.has_value(), "a stored value that was read can be read again once written");
  fuzz::check(fuzz::sameValue(*again, *value), "a stored value reads back unchanged");
  return 0;
}
