// The stored form of a settings value: every PlistValue kind, nested containers included, as
// tagged CBOR, so a value reads back exactly as it was written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/plist_value.h"

namespace kestrava {

// encodePlistValue writes a present value; an absent one gives no bytes.
std::vector<std::uint8_t> encodePlistValue(const PlistValue& value);

// decodePlistValue reads what encodePlistValue wrote; nothing for bytes it did not write.
// Containers come back fixed.
std::optional<PlistValue> decodePlistValue(const std::vector<std::uint8_t>& bytes);

}  // namespace kestrava
