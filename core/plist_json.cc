// Property-list values to and from JSON, tagged and plain.
#include "core/plist_json.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "core/time_text.h"

namespace kestrava {
namespace {

using nlohmann::json;
using Pointer = json::json_pointer;

// Converts property-list values to JSON and back by recursion, passing the form down so that
// tagged and plain share one walk in each direction. Writing reports no errors. Reading stops at
// the first value it cannot take: the Reader keeps the message, the empty optional unwinds through
// the callers, and readJson turns it into a Status. The path to the current value travels along as
// a JSON pointer for those messages. Both directions use the tags below, so changing one changes
// what is written and what is accepted.
constexpr std::string_view kReal = "$real";
constexpr std::string_view kDate = "$date";
constexpr std::string_view kData = "$data";
constexpr std::string_view kDict = "$dict";

enum class Form { kTagged, kPlain };

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and cuts them into four 6-bit digits. A short last group is
// filled with zero bits and padded: the single byte 0x4D gives n = 0x4D0000, digits 19 and 16,
// hence "TQ==".
std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // The exact output size, with the group count rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for fewer than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Returns -1 for a character outside the alphabet, which includes '='; the decoder deals with
// padding before it asks here.
int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict: padded to a multiple of four, padding only at the end, no white space.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
  // Empty text passes this test and decodes to empty data, not to a failure.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the third and fourth place of the last group. Anywhere else '='
      // falls through to base64Digit and is refused.
      if (c == '=' && last && k >= 2) {
        ++pad;
        // The shift still happens for padding, so that the real bytes stay at the bit positions
        // read below.
        n <<= 6;
        continue;
      }
      const int d = base64Digit(c);
      // The pad test refuses a digit after padding, such as "TQ=A".
      if (d < 0 || pad > 0) return std::nullopt;
      n = (n << 6) | static_cast<std::uint32_t>(d);
    }
    // Each '=' takes one byte off the group: "TQ==" gives n = 0x4D0000 and pad = 2, so only 0x4D
    // is kept.
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

std::string dateText(const PlistDate& date) {
  return isoTimeText(MicroTime{std::chrono::microseconds{date.microsSinceUnixEpoch}});
}

// JSON has no number for NaN or the infinities, so they travel as strings under the tag. A braced
// pair whose first item is a string makes nlohmann build an object, here with one key, rather than
// an array.
json realJson(double r) {
  if (std::isnan(r)) return json{{kReal, "NaN"}};
  if (std::isinf(r)) return json{{kReal, r > 0 ? "Infinity" : "-Infinity"}};
  return json{{kReal, r}};
}

bool isTagKey(std::string_view key) {
  return !key.empty() && key.front() == '$';
}

// Recursion keeps the form, so a nested value is written the same way as its container.
json write(const PlistValue& value, Form form) {
  const bool tagged = form == Form::kTagged;
  switch (value.kind()) {
    case PlistValue::Kind::kAbsent:
      return nullptr;
    case PlistValue::Kind::kString:
      return *value.string();
    case PlistValue::Kind::kInteger:
      return *value.integer();
    case PlistValue::Kind::kReal:
      // A plain NaN or infinity is still a float inside the json value; it turns into null when
      // nlohmann prints it.
      return tagged ? realJson(*value.real()) : json(*value.real());
    case PlistValue::Kind::kBoolean:
      return *value.boolean();
    case PlistValue::Kind::kDate: {
      // Read through the checked pointer: g++ cannot tie kind() to the alternative held and
      // warns of a null dereference in optimised builds.
      const PlistDate* date = value.date();
      if (!date) return nullptr;
      return tagged ? json{{kDate, dateText(*date)}} : json(dateText(*date));
    }
    case PlistValue::Kind::kData: {
      std::string text = base64Encode(value.data()->bytes);
      return tagged ? json{{kData, std::move(text)}} : json(std::move(text));
    }
    case PlistValue::Kind::kArray: {
      json out = json::array();
      // items() returns a copy, so no lock is held while nested values are written and another
      // thread may edit the array meanwhile.
      for (const auto& item : value.array()->items()) out.push_back(write(item, form));
      return out;
    }
    case PlistValue::Kind::kDictionary: {
      json out = json::object();
      // One snapshot serves both the loop and the wrapping test, so the two agree even if the
      // dictionary is edited in between.
      const auto entries = value.dictionary()->entries();
      for (const auto& [key, item] : entries) out[key] = write(item, form);
      // Without the wrapper a dictionary holding only the key "$real" would be read back as a
      // real. With two or more keys none is needed, since the reader looks for tags in one-key
      // objects only.
      if (tagged && entries.size() == 1 && isTagKey(entries.begin()->first)) {
        return json{{kDict, out}};
      }
      return out;
    }
  }
  return nullptr;
}

// Serves one document. When read returns empty, error holds the reason.
class Reader {
 public:
  explicit Reader(Form form) : form_(form) {}

  std::optional<PlistValue> read(const json& j, const Pointer& at, std::size_t depth = 0) {
    switch (j.type()) {
      case json::value_t::string:
        return PlistValue(j.get<std::string>());
      case json::value_t::boolean:
        return PlistValue(j.get<bool>());
      case json::value_t::number_integer:
        return PlistValue(j.get<std::int64_t>());
      // The parser stores non-negative integers as unsigned, so 42 arrives here and -42 in the
      // case above. 9223372036854775807 is the largest accepted; one more would not fit the signed
      // kind.
      case json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return fail(form_ == Form::kTagged
                          ? fmt::format("{}: the integer {} is beyond the 64-bit signed range",
                                        jsonPlace(at), u)
                          : fmt::format("{}: integer {} is out of range", jsonPlace(at), u));
        }
        return PlistValue(static_cast<std::int64_t>(u));
      }
      case json::value_t::number_float:
        return PlistValue(j.get<double>());
      case json::value_t::array: {
        if (!enter(at, depth)) return std::nullopt;
        std::vector<PlistValue> items;
        items.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
          auto item = read(j[i], at / i, depth + 1);
          if (!item) return std::nullopt;
          items.push_back(std::move(*item));
        }
        return PlistValue(PlistArray::make(std::move(items)));
      }
      case json::value_t::object:
        if (!enter(at, depth)) return std::nullopt;
        // The plain form skips this test, which is what makes "$" keys ordinary there. An empty
        // key is no tag.
        if (form_ == Form::kTagged && j.size() == 1 && isTagKey(j.begin().key())) {
          return readTagged(j.begin(), at, depth);
        }
        return readDictionary(j, at, depth);
      // Takes null, and also the binary and discarded kinds that a json value built in memory can
      // have.
      default:
        return fail(
            fmt::format("{}: {} has no property-list kind", jsonPlace(at), jsonKindName(j)));
    }
  }

  std::string error;

 private:
  // Returns nullopt_t so that a caller can record the message and return empty in one statement,
  // whatever its optional holds.
  std::nullopt_t fail(std::string why) {
    error = std::move(why);
    return std::nullopt;
  }

  // A value built in memory may be deeper than any parsed text: the same bound holds.
  bool enter(const Pointer& at, std::size_t depth) {
    // The root is at depth 0 and only containers are checked. With a bound of 2, [[1]] would pass
    // and [[[1]]] would be refused at its innermost array.
    if (depth < kMaxJsonDepth) return true;
    fail(fmt::format("{}: nested deeper than {} levels", jsonPlace(at), kMaxJsonDepth));
    return false;
  }

  std::optional<PlistValue> readDictionary(const json& j, const Pointer& at, std::size_t depth) {
    PlistDictionary::Entries entries;
    // nlohmann keeps members sorted by key, so of two bad members the one with the lesser key is
    // reported, whatever their order in the text.
    for (const auto& [key, value] : j.items()) {
      auto item = read(value, at / key, depth + 1);
      if (!item) return std::nullopt;
      entries.emplace(key, std::move(*item));
    }
    return PlistValue(PlistDictionary::fromEntries(std::move(entries)));
  }

  // Expects the sole member of a one-key object. Errors about the content name the place inside
  // the tag; an unknown tag is reported at the object itself.
  std::optional<PlistValue> readTagged(json::const_iterator tagged, const Pointer& at,
                                       std::size_t depth) {
    const std::string& tag = tagged.key();
    const json& v = tagged.value();
    const Pointer inner = at / tag;
    if (tag == kDict) {
      if (!v.is_object()) {
        return fail(
            fmt::format("{}: expected an object, found {}", jsonPlace(inner), jsonKindName(v)));
      }
      // Goes straight to readDictionary, not read, so that a lone "$" key inside the wrapper is
      // taken as an ordinary key. The wrapper counts as a level of its own.
      return readDictionary(v, inner, depth + 1);
    }
    if (tag == kReal) {
      // An integer is accepted too: {"$real": 2} reads as the real 2.0, where a bare 2 would be an
      // integer.
      if (v.is_number()) return PlistValue(v.get<double>());
      if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "NaN") return PlistValue(std::numeric_limits<double>::quiet_NaN());
        if (s == "Infinity") return PlistValue(std::numeric_limits<double>::infinity());
        if (s == "-Infinity") return PlistValue(-std::numeric_limits<double>::infinity());
      }
      return fail(fmt::format("{}: expected a number, \"NaN\", \"Infinity\" or \"-Infinity\"",
                              jsonPlace(inner)));
    }
    if (tag == kDate) {
      if (v.is_string()) {
        if (auto t = parseIsoTime(v.get_ref<const std::string&>())) {
          return PlistValue(PlistDate{t->time_since_epoch().count()});
        }
      }
      return fail(
          fmt::format("{}: expected a date like \"2024-03-15T14:05:00Z\"", jsonPlace(inner)));
    }
    if (tag == kData) {
      if (v.is_string()) {
        if (auto bytes = base64Decode(v.get_ref<const std::string&>())) {
          return PlistValue(PlistData{std::move(*bytes)});
        }
      }
      return fail(fmt::format("{}: expected base64 text", jsonPlace(inner)));
    }
    // Refused rather than read as a dictionary, so that a misspelt tag does not pass as data. The
    // doubled braces are fmt's escape for single ones.
    return fail(fmt::format(
        "{}: unknown tag \"{}\" (tags are $real, $date, $data and $dict; wrap a dictionary whose "
        "only key starts with $ in {{\"$dict\": ...}})",
        jsonPlace(at), tag));
  }

  const Form form_;
};

// Uses a fresh Reader for each call; at is the prefix of every place named in an error.
Result<PlistValue> readJson(const json& j, Form form, const Pointer& at = Pointer{}) {
  Reader reader(form);
  auto value = reader.read(j, at);
  if (!value) return Status::error(std::move(reader.error));
  return std::move(*value);
}

}  // namespace

json toTaggedJson(const PlistValue& value) {
  return write(value, Form::kTagged);
}

json toPlainJson(const PlistValue& value) {
  return write(value, Form::kPlain);
}

Result<PlistValue> fromTaggedJson(const json& j) {
  return readJson(j, Form::kTagged);
}

Result<PlistValue> fromPlainJson(const json& j) {
  return readJson(j, Form::kPlain);
}

// Only the messages depend on at: a bad "Action" in a value found at /Orders/0 is reported at
// /Orders/0/Action.
Result<PlistValue> fromPlainJson(const json& j, const Pointer& at) {
  return readJson(j, Form::kPlain, at);
}

// A reading error is passed on unchanged; the error made here is for a well-formed value of
// another kind, such as a tagged date.
Result<PlistDictionaryPtr> dictionaryFromTaggedJson(const json& j) {
  auto result = fromTaggedJson(j);
  if (!result.ok()) return result.status();
  if (!result->isDictionary()) {
    const auto kind = result->kind();
    return Status::error(fmt::format(
        "expected a dictionary (a JSON object), found {} {}",
        kind == PlistValue::Kind::kArray || kind == PlistValue::Kind::kInteger ? "an" : "a",
        kindName(kind)));
  }
  return result->dictionary();
}

}  // namespace kestrava
