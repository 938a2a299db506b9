// Property-list values to and from the simulator's tagged JSON.
#include "sim/web/plist_json.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "sim/phone/json_places.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;
using Pointer = json::json_pointer;

// JSON has no kinds for dates or bytes and does not reliably keep 2.0 apart from 2, so such a
// value travels as an object whose single key is one of these tags. The last tag wraps a real
// dictionary that would otherwise look like a tagged value.
constexpr std::string_view kReal = "$real";
constexpr std::string_view kDate = "$date";
constexpr std::string_view kData = "$data";
constexpr std::string_view kDict = "$dict";

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters, and a shorter tail is padded with '='. The reserve rounds up
// to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t n =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  // One or two bytes remain, placed at the top of the 24-bit group with zeros below. The single
  // byte 0x4D gives the digits 19 and 16, so "TQ==".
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

// Inverse of kBase64Alphabet, so the two must change together. The padding sign also gives -1;
// base64Decode has to handle it before calling.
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
  // Empty text passes this test, skips the loop and decodes to no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the last group; elsewhere '=' falls through
      // to base64Digit and is refused. The shift still happens, so the bytes stay at their usual
      // positions in n.
      if (c == '=' && last && k >= 2) {
        ++pad;
        n <<= 6;
        continue;
      }
      const int d = base64Digit(c);
      // The pad test refuses a digit after padding, as in "TQ=A".
      if (d < 0 || pad > 0) return std::nullopt;
      n = (n << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

using Micros = std::chrono::sys_time<std::chrono::microseconds>;

// Writes UTC. Rounding down to the day, not towards zero, keeps the time of day non-negative
// before 1970: -1 microsecond becomes 1969-12-31T23:59:59.999999Z.
std::string formatDate(const PlistDate& date) {
  using namespace std::chrono;
  const Micros t{microseconds{date.microsSinceUnixEpoch}};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> time{t - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int{ymd.year()},
                                unsigned{ymd.month()}, unsigned{ymd.day()}, time.hours().count(),
                                time.minutes().count(), time.seconds().count());
  if (const auto micros = time.subseconds().count(); micros != 0) {
    // Leading zeros carry the scale and must stay, while trailing ones can go: 1500 microseconds
    // is "001500", then ".0015". The non-zero test above guarantees that the trimming loop stops
    // at a digit.
    std::string fraction = fmt::format("{:06}", micros);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.' + fraction;
  }
  return out + 'Z';
}

// Reads exactly count digits, with no sign or space allowed. The position moves only on success,
// but value may already hold a partial number on failure.
bool readDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// YYYY-MM-DDTHH:MM:SS[.f{1,6}](Z|+HH:MM|-HH:MM)
std::optional<PlistDate> parseDate(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Each step starts where the previous one left the position, so the order of this chain is the
  // format itself, and the first mismatch ends it.
  if (!readDigits(text, at, 4, y) || !expect(text, at, '-') || !readDigits(text, at, 2, mo) ||
      !expect(text, at, '-') || !readDigits(text, at, 2, d) || !expect(text, at, 'T') ||
      !readDigits(text, at, 2, h) || !expect(text, at, ':') || !readDigits(text, at, 2, mi) ||
      !expect(text, at, ':') || !readDigits(text, at, 2, s)) {
    return std::nullopt;
  }
  std::int64_t micros = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // A seventh digit is refused, not rounded, because PlistDate holds whole microseconds.
      if (++digits > 6) return std::nullopt;
      micros = micros * 10 + (text[at] - '0');
      ++at;
    }
    if (digits == 0) return std::nullopt;
    // Scales the fraction to six digits: ".25" reads as 25 with two digits, then becomes 250000.
    for (int i = digits; i < 6; ++i) micros *= 10;
  }
  int offsetMinutes = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int oh = 0, om = 0;
    if (!readDigits(text, at, 2, oh) || !expect(text, at, ':') || !readDigits(text, at, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The sign covers hours and minutes alike: "-05:30" gives -330.
    offsetMinutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  // Trailing text is refused here, and so are hour 24 and second 60.
  if (at != text.size() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(d)}};
  // Catches what the digit count cannot, such as month 13 or 30 February.
  if (!ymd.ok()) return std::nullopt;
  // Subtracting the offset turns local time into UTC, and the sum may cross midnight: 00:30+02:00
  // adds 30 - 120 = -90 minutes, which is 22:30 the day before.
  const Micros t =
      sys_days{ymd} + hours{h} + minutes{mi - offsetMinutes} + seconds{s} + microseconds{micros};
  return PlistDate{t.time_since_epoch().count()};
}

// JSON numbers cannot express NaN or the infinities, so these travel as words that readTagged
// recognises.
json realJson(double r) {
  if (std::isnan(r)) return json{{kReal, "NaN"}};
  if (std::isinf(r)) return json{{kReal, r > 0 ? "Infinity" : "-Infinity"}};
  return json{{kReal, r}};
}

// Matches any key starting with '$', not just the four known tags. The writer can then wrap such
// keys, and the reader can report a mistyped tag instead of taking it for a dictionary.
bool isTagKey(std::string_view key) {
  return !key.empty() && key.front() == '$';
}

// Walks the JSON recursively, carrying a pointer to the current place for messages. The first
// failure stores its text in error, and the empty results then unwind the whole walk, so no
// partial value comes out.
class Reader {
 public:
  std::optional<PlistValue> read(const json& j, const Pointer& at) {
    switch (j.type()) {
      case json::value_t::string:
        return PlistValue(j.get<std::string>());
      case json::value_t::boolean:
        return PlistValue(j.get<bool>());
      case json::value_t::number_integer:
        return PlistValue(j.get<std::int64_t>());
      // The parser gives non-negative integers this type, so an ordinary 5 arrives here.
      // 9223372036854775807 is the largest accepted; one more is refused, as the cast would not
      // preserve it.
      case json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return fail(fmt::format("{}: the integer {} is beyond the 64-bit signed range",
                                  jsonPlace(at), u));
        }
        return PlistValue(static_cast<std::int64_t>(u));
      }
      // An untagged 1.5 or 1.0 is accepted as a real, although toTaggedJson writes reals with a
      // tag.
      case json::value_t::number_float:
        return PlistValue(j.get<double>());
      case json::value_t::array: {
        std::vector<PlistValue> items;
        items.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
          auto item = read(j[i], at / i);
          if (!item) return std::nullopt;
          items.push_back(std::move(*item));
        }
        return PlistValue(PlistArray::make(std::move(items)));
      }
      case json::value_t::object:
        // Only a single-key object can be a tag; with two or more keys, those starting with '$'
        // are plain dictionary keys.
        if (j.size() == 1 && isTagKey(j.begin().key())) return readTagged(j.begin(), at);
        return readDictionary(j, at);
      // JSON null ends here, so the null written for an absent value cannot be read back.
      default:
        return fail(
            fmt::format("{}: {} has no property-list kind", jsonPlace(at), jsonKindName(j)));
    }
  }

  std::string error;

 private:
  // Returning nullopt_t lets a caller record the reason and return empty in one statement.
  std::nullopt_t fail(std::string why) {
    error = std::move(why);
    return std::nullopt;
  }

  std::optional<PlistValue> readDictionary(const json& j, const Pointer& at) {
    PlistDictionary::Entries entries;
    for (const auto& [key, value] : j.items()) {
      auto item = read(value, at / key);
      if (!item) return std::nullopt;
      entries.emplace(key, std::move(*item));
    }
    return PlistValue(PlistDictionary::fromEntries(std::move(entries)));
  }

  std::optional<PlistValue> readTagged(json::const_iterator tagged, const Pointer& at) {
    const std::string& tag = tagged.key();
    const json& v = tagged.value();
    const Pointer inner = at / tag;
    if (tag == kDict) {
      if (!v.is_object()) {
        return fail(
            fmt::format("{}: expected an object, found {}", jsonPlace(inner), jsonKindName(v)));
      }
      // Goes straight to readDictionary, since read would take the content for a tag again:
      // {"$dict": {"$real": 1}} is a dictionary with the key "$real". Values inside it are still
      // read with tags.
      return readDictionary(v, inner);
    }
    if (tag == kReal) {
      // Whole numbers count too, so {"$real": 2} gives the real 2.0 and not an integer.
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
        if (auto date = parseDate(v.get_ref<const std::string&>())) return PlistValue(*date);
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
    // Names the place of the object, not of its content, because the key itself is what was not
    // understood.
    return fail(fmt::format(
        "{}: unknown tag \"{}\" (tags are $real, $date, $data and $dict; wrap a dictionary whose "
        "only key starts with $ in {{\"$dict\": ...}})",
        jsonPlace(at), tag));
  }
};

}  // namespace

json toTaggedJson(const PlistValue& value) {
  switch (value.kind()) {
    case PlistValue::Kind::kAbsent:
      return nullptr;
    case PlistValue::Kind::kString:
      return *value.string();
    case PlistValue::Kind::kInteger:
      return *value.integer();
    case PlistValue::Kind::kReal:
      return realJson(*value.real());
    case PlistValue::Kind::kBoolean:
      return *value.boolean();
    case PlistValue::Kind::kDate:
      // Read through the checked pointer: g++ cannot tie kind() to the alternative held and
      // warns of a null dereference in optimised builds.
      if (const PlistDate* date = value.date()) return json{{kDate, formatDate(*date)}};
      return nullptr;
    case PlistValue::Kind::kData:
      return json{{kData, base64Encode(value.data()->bytes)}};
    case PlistValue::Kind::kArray: {
      json out = json::array();
      for (const auto& item : value.array()->items()) out.push_back(toTaggedJson(item));
      return out;
    }
    case PlistValue::Kind::kDictionary: {
      json out = json::object();
      const auto entries = value.dictionary()->entries();
      for (const auto& [key, item] : entries) out[key] = toTaggedJson(item);
      // Without the wrapper, a dictionary holding only the key "$date" would be read back as a
      // date or refused.
      if (entries.size() == 1 && isTagKey(entries.begin()->first)) return json{{kDict, out}};
      return out;
    }
  }
  return nullptr;
}

PlistFromJson fromTaggedJson(const json& j) {
  Reader reader;
  auto value = reader.read(j, Pointer{});
  if (!value) return PlistFromJson{{}, std::move(reader.error)};
  return PlistFromJson{std::move(*value), {}};
}

PlistFromJson dictionaryFromTaggedJson(const json& j) {
  auto result = fromTaggedJson(j);
  // A failed read passes through with its own message; only a value that was read but has another
  // kind gets this one.
  if (result.ok() && !result.value.isDictionary()) {
    return PlistFromJson{{},
                         fmt::format("expected a dictionary (a JSON object), found {} {}",
                                     result.value.kind() == PlistValue::Kind::kArray ||
                                             result.value.kind() == PlistValue::Kind::kInteger
                                         ? "an"
                                         : "a",
                                     kindName(result.value.kind()))};
  }
  return result;
}

// The text "null" yields a held JSON null, whereas an empty result means a parse failure. The
// error pointer may be null when the caller does not need the reason.
std::optional<json> parseJsonText(std::string_view text, std::string* error) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
    std::string_view what = e.what();
    if (const auto end = what.find("] "); end != std::string_view::npos)
      what.remove_prefix(end + 2);
    if (error) *error = "not valid JSON: " + std::string(what);
    return std::nullopt;
  }
}

std::string dumpJson(const json& j, int indent) {
  // Invalid UTF-8 in a string is written as the replacement character; the default handler would
  // throw. Non-ASCII text stays unescaped, and a negative indent gives a single line.
  return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

}  // namespace kestrava::sim
