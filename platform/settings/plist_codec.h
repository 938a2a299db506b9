// The stored form of a settings value: every PlistValue kind, nested containers included, as
// tagged CBOR, so a value reads back exactly as it was written; and that CBOR as text, for stores
// that keep only text (the browser's localStorage).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/plist_value.h"

namespace kestrava {

// encodePlistValue writes a present value; an absent one gives no bytes.
std::vector<std::uint8_t> encodePlistValue(const PlistValue& value);

// decodePlistValue reads what encodePlistValue wrote; nothing for bytes it did not write.
// Containers come back fixed.
std::optional<PlistValue> decodePlistValue(const std::vector<std::uint8_t>& bytes);

// encodePlistValueText is encodePlistValue's bytes in lowercase hexadecimal, two digits a byte;
// an absent value gives the empty text.
std::string encodePlistValueText(const PlistValue& value);

// decodePlistValueText reads what encodePlistValueText wrote; nothing for any other text.
std::optional<PlistValue> decodePlistValueText(std::string_view text);

}  // namespace kestrava
