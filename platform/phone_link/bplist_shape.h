// checkBinaryPlistShape: the structural check a received binary property list passes before
// libplist parses it, so that hostile nesting or sharing cannot exhaust the stack or memory.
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

// checkBinaryPlistShape reads only the trailer, the offset table, the references held by
// arrays, sets and dictionaries, and dictionary keys. It refuses a key that is not a string or
// holds a NUL, a header other than bplist00, any offset or
// reference out of bounds, a container that holds itself, nesting deeper than limits.maxDepth and
// more than limits.maxExpandedObjects objects once shared references are counted every time
// they are used. Leaf objects are left to libplist.
Status checkBinaryPlistShape(std::span<const std::uint8_t> bytes, const PlistShapeLimits& limits);

}  // namespace kestrava::phone_link
