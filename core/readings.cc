// The readings of a value, after the platform's own conversions of strings to numbers.
#include "core/readings.h"

#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "core/compat/std_compat.h"

namespace kestrava {
namespace {

// These are the six characters that C's isspace accepts in the "C" locale, tested directly so that
// the locale plays no part and a negative char is harmless.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view skipSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  return s.substr(i);
}

double parseLeadingDouble(std::string_view s) {
  s = skipSpace(s);
  bool negative = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t start = i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    std::size_t j = i + 1;
    while (j < s.size() && isDigit(s[j])) ++j, ++fracDigits;
    if (intDigits > 0 || fracDigits > 0) i = j;
  }
  if (intDigits == 0 && fracDigits == 0) return 0.0;
  bool negativeExponent = false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) negativeExponent = s[j++] == '-';
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    } else {
      negativeExponent = false;
    }
  }
  const std::string_view number = s.substr(start, i - start);
  double value = 0.0;
  auto [ptr, ec] = compat::fromChars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

// Converting an out-of-range double or a NaN to an integer is undefined behaviour, so those cases
// must be settled before the cast.
std::int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  // A double cannot hold 2^63 - 1, so this literal rounds up to 2^63. That is the first value that
  // does not fit, hence >= below.
  constexpr double kMax = 9223372036854775807.0;
  if (d >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (d <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);  // truncates toward zero
}

std::int64_t parseLeadingInteger(std::string_view s) {
  s = skipSpace(s);
  bool negative = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int64_t value = 0;
  bool any = false;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    any = true;
    const int digit = s[i] - '0';
    // Tests before multiplying, since signed overflow is undefined. After 922337203685477580 a
    // digit 7 still passes and gives the maximum, while an 8 saturates; with a minus sign that 8
    // yields the minimum, which is exact.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
      return negative ? std::numeric_limits<std::int64_t>::min()
                      : std::numeric_limits<std::int64_t>::max();
    }
    value = value * 10 + digit;
  }
  if (!any) return 0;
  return negative ? -value : value;
}

}  // namespace

bool hasKey(const PlistDictionary& dict, std::string_view key) {
  return dict.contains(key);
}

bool hasKey(const PlistDictionaryPtr& dict, std::string_view key) {
  return dict && dict->contains(key);
}

bool isText(const PlistValue& value, std::string_view literal) {
  const std::string* s = value.string();
  return s != nullptr && *s == literal;
}

bool boolReading(const PlistValue& value) {
  if (const bool* b = value.boolean()) return *b;
  if (const std::int64_t* i = value.integer()) return *i != 0;
  if (const double* d = value.real()) return *d != 0.0;
  if (const std::string* s = value.string()) {
    std::string_view rest = skipSpace(*s);
    // After one sign and the zeros, the next character alone decides: "007" is true, "-0" has
    // nothing left and is false, and "0.5" is false because it stops at the point.
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == '0') rest.remove_prefix(1);
    if (rest.empty()) return false;
    const char c = rest.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
  }
  return false;
}

double numberReading(const PlistValue& value) {
  if (const std::int64_t* i = value.integer()) return static_cast<double>(*i);
  if (const double* d = value.real()) return *d;
  if (const std::string* s = value.string()) return parseLeadingDouble(*s);
  return 0.0;
}

// Strings are not read through numberReading: "1e3" gives 1 here but 1000 there, and long integers
// keep digits that a double would lose.
std::int64_t integerReading(const PlistValue& value) {
  if (const std::int64_t* i = value.integer()) return *i;
  if (const double* d = value.real()) return saturate(*d);
  if (const std::string* s = value.string()) return parseLeadingInteger(*s);
  return 0;
}

// Follows the same space and sign steps as the two parsers, without computing a value. "-.5" is a
// number unless integerOnly is set, as parseLeadingInteger stops at the point.
bool startsWithNumber(std::string_view text, bool integerOnly) {
  text = skipSpace(text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (!text.empty() && isDigit(text.front())) return true;
  return !integerOnly && text.size() > 1 && text[0] == '.' && isDigit(text[1]);
}

}  // namespace kestrava
