// The stand-ins of core/compat/std_compat.h that are not templates: reading a double where the
// standard library's from_chars reads only integers.
#include "core/compat/std_compat.h"

#if !defined(__cpp_lib_to_chars)
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kestrava::compat {

std::from_chars_result fromChars(const char* first, const char* last, double& value) {
  // strtod skips leading space, takes a '+' and reads "0x" as hexadecimal; from_chars does none
  // of these, so they are ruled out first. The builds without from_chars for double link musl,
  // whose strtod has one numeric locale: the C one.
  if (first == last || *first == '+' || std::isspace(static_cast<unsigned char>(*first))) {
    return {first, std::errc::invalid_argument};
  }
  const char* digits = *first == '-' ? first + 1 : first;
  if (last - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    value = digits == first ? 0.0 : -0.0;  // "0x1" reads as the "0" before the x
    return {digits + 1, std::errc()};
  }
  const std::string text(first, last);
  char* end = nullptr;
  errno = 0;
  const double read = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return {first, std::errc::invalid_argument};
  const char* stop = first + (end - text.c_str());
  if (errno == ERANGE && (std::isinf(read) || read == 0.0)) {
    return {stop, std::errc::result_out_of_range};
  }
  value = read;
  return {stop, std::errc()};
}

}  // namespace kestrava::compat
#endif
