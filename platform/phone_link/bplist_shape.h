// checkBinaryPlistShape: the check a received binary property list passes before libplist parses
// it, so that hostile nesting or sharing cannot exhaust the stack or memory, and no value changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/status.h"

namespace kestrava::phone_link {

struct PlistShapeLimits {
  int maxDepth = 0;
  std::size_t maxExpandedObjects = 0;
};

// checkBinaryPlistShape reads every object once, in time linear in the bytes. It refuses a header
// other than bplist00, any offset, length or reference out of bounds, a container that holds
// itself, nesting deeper than limits.maxDepth, more than limits.maxExpandedObjects objects once
// shared references are counted every time they are used, and every object libplist would read
// as something else than what was sent: a string holding NUL, a non-ASCII byte in the ASCII form
// or a lone UTF-16 surrogate; an integer that does not fit 64 signed bits; a date that is not
// finite or lies outside the range the link carries (kFirstWireDateMicros..kEndWireDateMicros);
// a set, a UID, a null; a dictionary key that is not a string. Strings that pass are valid
// Unicode, so what libplist makes of them is valid UTF-8.
Status checkBinaryPlistShape(std::span<const std::uint8_t> bytes, const PlistShapeLimits& limits);

}  // namespace kestrava::phone_link
