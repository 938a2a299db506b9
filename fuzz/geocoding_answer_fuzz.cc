// The geocoding service's answer, as any body the network may bring.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "screens/worksite/geocoding_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrava::fuzz::quietLog();
  (void)kestrava::readGeocodingAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
