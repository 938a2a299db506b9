// Reading string tables in the platform's .strings format: "key" = "value"; pairs with /* */ and
// // comments, quoted or bare keys, escapes (\n \t \" \\ \UXXXX ...), in UTF-8 or UTF-16.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

struct StringsFileError {
  int line = 0;  // 1-based line of the fault
  std::string message;
};

// StringsFile is what a table gave: every entry read before the first fault, and that fault.
struct StringsFile {
  std::map<std::string, std::string, std::less<>> entries;
  std::optional<StringsFileError> error;
};

// parseStringsFile reads the bytes of a table. The encoding comes from the byte order mark (UTF-8,
// UTF-16 LE or BE); without one, UTF-16 is recognised by its zero bytes and anything else is
// UTF-8. Entries are UTF-8. A later entry of the same key replaces an earlier one; "key"; alone
// maps the key to itself. Never throws.
StringsFile parseStringsFile(std::string_view bytes);

// loadStringsFile reads and parses the file at path. A missing file gives no entries and no
// error; an unreadable or malformed one is logged as "<path>:<line>: <fault>".
StringsFile loadStringsFile(const std::string& path);

}  // namespace kestrava
