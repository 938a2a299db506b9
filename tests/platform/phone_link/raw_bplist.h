// Hand-assembled binary property lists for tests: shapes and values no honest writer produces,
// to see what each end of the phone link makes of them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrava::phone_link::test_support {

using Bytes = std::vector<std::uint8_t>;

// bplistOf assembles a binary property list from already encoded objects (2-byte references,
// 4-byte offsets), object `top` being the root.
inline Bytes bplistOf(const std::vector<Bytes>& objects, std::uint64_t top = 0) {
  Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<std::uint32_t> offsets;
  for (const Bytes& object : objects) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), object.begin(), object.end());
  }
  const auto tableStart = static_cast<std::uint64_t>(out.size());
  for (std::uint32_t offset : offsets) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(offset >> shift));
    }
  }
  auto put64 = [&](std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 4, 2});
  put64(objects.size());
  put64(top);
  put64(tableStart);
  return out;
}

// containerOf encodes an array (marker 0xA) or dictionary (0xD, keys then values) holding refs.
inline Bytes containerOf(std::uint8_t kind, std::size_t count,
                         const std::vector<std::uint16_t>& refs) {
  Bytes object;
  if (count < 15) {
    object.push_back(static_cast<std::uint8_t>(kind << 4 | count));
  } else {
    object.insert(object.end(),
                  {static_cast<std::uint8_t>(kind << 4 | 0x0F), 0x11,
                   static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)});
  }
  for (std::uint16_t ref : refs) {
    object.push_back(static_cast<std::uint8_t>(ref >> 8));
    object.push_back(static_cast<std::uint8_t>(ref));
  }
  return object;
}

inline Bytes arrayOfRefs(const std::vector<std::uint16_t>& refs) {
  return containerOf(0xA, refs.size(), refs);
}

// asciiString encodes a short string in the ASCII form (marker 0x5n).
inline Bytes asciiString(std::string_view text) {
  Bytes object = {static_cast<std::uint8_t>(0x50 | text.size())};
  object.insert(object.end(), text.begin(), text.end());
  return object;
}

// envelopeHolding is an envelope whose body maps "v" to the encoded object value:
// {"type": "message", "id": id, "replyExpected": true, "body": {"v": value}}.
inline Bytes envelopeHolding(const Bytes& value, std::uint8_t id = 1) {
  return bplistOf({
      containerOf(0xD, 4, {1, 2, 3, 4, 5, 6, 7, 8}),
      asciiString("type"),
      asciiString("id"),
      asciiString("replyExpected"),
      asciiString("body"),
      asciiString("message"),
      Bytes{0x10, id},
      Bytes{0x09},
      containerOf(0xD, 1, {9, 10}),
      asciiString("v"),
      value,
  });
}

}  // namespace kestrava::phone_link::test_support
