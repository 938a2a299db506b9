// The string table reader, given any bytes: every encoding its byte order mark may name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/bundle/strings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrava::fuzz::quietLog();
  (void)kestrava::parseStringsFile(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
