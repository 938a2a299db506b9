// Tagged CBOR for PlistValues: each value is the pair [kind tag, payload].
#include "platform/settings/plist_codec.h"

#include <nlohmann/json.hpp>

#include "core/json_nesting.h"

namespace kestrava {
namespace {

using nlohmann::json;

// Tags are stored on disk: never renumber them.
enum Tag : int {
  kString = 1,
  kInteger = 2,
  kReal = 3,
  kBoolean = 4,
  kDate = 5,
  kData = 6,
  kArray = 7,
  kDictionary = 8,
};

// The greatest depth fromJson accepts, with the outermost value at 0. The pair at depth d is
// container 2d + 1 of the CBOR, and an array or dictionary payload inside it is container 2d + 2,
// so depth 512 reaches 2 * 512 + 2 = 1026 containers.
constexpr int kMaxDepth = 512;
// Each value is a pair, so the CBOR holding kMaxDepth levels of values nests twice as deep. The
// library's reader recurses once per level, so a damaged row must not reach it deeper than that.
constexpr std::size_t kMaxCborDepth = 2 * kMaxDepth + 2;

// Recurses through arrays and dictionaries, wrapping each present value in its own pair; the
// string "hi" becomes [1, "hi"]. An absent value becomes null, which is not a pair and which
// fromJson therefore refuses.
json toJson(const PlistValue& value) {
  switch (value.kind()) {
    case PlistValue::Kind::kAbsent:
      return nullptr;
    case PlistValue::Kind::kString:
      return json::array({kString, *value.string()});
    case PlistValue::Kind::kInteger:
      return json::array({kInteger, *value.integer()});
    case PlistValue::Kind::kReal:
      return json::array({kReal, *value.real()});
    case PlistValue::Kind::kBoolean:
      return json::array({kBoolean, *value.boolean()});
    case PlistValue::Kind::kDate:
      return json::array({kDate, value.date()->microsSinceUnixEpoch});
    case PlistValue::Kind::kData:
      // Stored as a CBOR byte string rather than an array of numbers, which is what lets fromJson
      // test for it with is_binary.
      return json::array({kData, json::binary(value.data()->bytes)});
    case PlistValue::Kind::kArray: {
      json items = json::array();
      for (const PlistValue& item : value.array()->items()) items.push_back(toJson(item));
      return json::array({kArray, std::move(items)});
    }
    case PlistValue::Kind::kDictionary: {
      json entries = json::object();
      for (const auto& [key, item] : value.dictionary()->entries()) entries[key] = toJson(item);
      return json::array({kDictionary, std::move(entries)});
    }
  }
  return nullptr;
}

// Inverse of toJson. The tag picks the payload type that must follow, and one bad node at any
// level makes the whole value fail, so a caller never gets a container with items missing.
std::optional<PlistValue> fromJson(const json& node, int depth) {
  if (depth > kMaxDepth || !node.is_array() || node.size() != 2 || !node[0].is_number_integer()) {
    return std::nullopt;
  }
  const json& payload = node[1];
  switch (node[0].get<int>()) {
    case kString:
      if (!payload.is_string()) return std::nullopt;
      return PlistValue(payload.get<std::string>());
    case kInteger:
      if (payload.is_number_unsigned()) {
        // CBOR keeps non-negative integers unsigned; ours all fit an int64.
        const auto u = payload.get<std::uint64_t>();
        // A payload of 2^63 or more would turn negative in the cast below: 9223372036854775807 is
        // accepted, 9223372036854775808 is refused.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return PlistValue(static_cast<std::int64_t>(u));
      }
      if (!payload.is_number_integer()) return std::nullopt;
      return PlistValue(payload.get<std::int64_t>());
    case kReal:
      // Any number will do here, so a whole number under this tag still reads back as a real.
      if (!payload.is_number()) return std::nullopt;
      return PlistValue(payload.get<double>());
    case kBoolean:
      if (!payload.is_boolean()) return std::nullopt;
      return PlistValue(payload.get<bool>());
    case kDate:
      if (!payload.is_number_integer()) return std::nullopt;
      return PlistValue(PlistDate{payload.get<std::int64_t>()});
    case kData:
      if (!payload.is_binary()) return std::nullopt;
      return PlistValue(PlistData{payload.get_binary()});
    case kArray: {
      if (!payload.is_array()) return std::nullopt;
      std::vector<PlistValue> items;
      items.reserve(payload.size());
      for (const json& item : payload) {
        // Children count one level deeper than their container, which is what makes kMaxDepth
        // bound this recursion.
        std::optional<PlistValue> v = fromJson(item, depth + 1);
        if (!v) return std::nullopt;
        items.push_back(std::move(*v));
      }
      return PlistValue(PlistArray::make(std::move(items)));
    }
    case kDictionary: {
      if (!payload.is_object()) return std::nullopt;
      PlistDictionary::Entries entries;
      for (const auto& [key, item] : payload.items()) {
        std::optional<PlistValue> v = fromJson(item, depth + 1);
        if (!v) return std::nullopt;
        entries.emplace(key, std::move(*v));
      }
      return PlistValue(PlistDictionary::fromEntries(std::move(entries)));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<std::uint8_t> encodePlistValue(const PlistValue& value) {
  // No bytes stand for an absent value. Empty input is not a CBOR item, so decodePlistValue gives
  // nothing back for it.
  if (value.isAbsent()) return {};
  return json::to_cbor(toJson(value));
}

std::optional<PlistValue> decodePlistValue(const std::vector<std::uint8_t>& bytes) {
  // A damaged row is reported as no value. The library throws for some damage even when asked
  // not to (a container announcing more entries than memory can hold), hence the catch.
  try {
    // Has to come before from_cbor, whose own recursion the nesting limit protects.
    if (checkCborNesting(bytes, kMaxCborDepth).verdict != JsonNesting::kWithin) return std::nullopt;
    // The flags ask for strict reading, so bytes left over after the value count as damage, and
    // for a discarded result instead of an exception on a parse error.
    const json node = json::from_cbor(bytes, true, false);
    if (node.is_discarded()) return std::nullopt;
    return fromJson(node, 0);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::string encodePlistValueText(const PlistValue& value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::vector<std::uint8_t> bytes = encodePlistValue(value);
  std::string text;
  text.reserve(2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    // High half first: the string "hi" is the bytes 82 01 62 68 69 and becomes "8201626869".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

std::optional<PlistValue> decodePlistValueText(std::string_view text) {
  // Gives 0 to 15, or -1 for any other character. Uppercase digits are refused too, since
  // encodePlistValueText does not write them.
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // An odd length cannot be whole bytes, and it would also make text[i + 1] below read past the
  // last digit.
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For the digits 8 and 2 this is 8 << 4 | 2 = 0x82.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return decodePlistValue(bytes);
}

}  // namespace kestrava
