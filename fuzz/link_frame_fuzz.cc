// The phone link's reader: bytes cut into frames, each frame's envelope, and a property list
// that reads must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "platform/phone_link/wire_codec.h"

using namespace kestrava;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::quietLog();
  const std::span<const std::uint8_t> bytes(data, size);

  phone_link::FrameReader reader;
  reader.append(bytes);
  while (auto frame = reader.next()) {
    if (!frame->ok()) break;
    (void)phone_link::decodeEnvelope(frame->value());
  }

  (void)phone_link::decodeEnvelope(bytes);

  auto value = phone_link::decodePlist(bytes);
  if (!value.ok()) return 0;
  auto written = phone_link::encodePlist(value.value());
  fuzz::check(written.ok(), "a property list that was read can be written");
  auto again = phone_link::decodePlist(written.value());
  fuzz::check(again.ok(), "what was written reads back");
  fuzz::check(fuzz::sameValue(again.value(), value.value()),
              "what was written reads back unchanged");
  return 0;
}
