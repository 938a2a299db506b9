// The .strings reader: decoding to UTF-8 with ICU, then a small recursive-free scanner.
#include "platform/bundle/strings_file.h"

#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/log.h"

namespace kestrava {
namespace {

// Counts lines the way Scanner::advance does, so the two can be compared: CR LF is one break, a
// lone CR or LF is one too. "a\r\nb\rc" gives 3, and empty text gives 1.
int linesIn(std::string_view text) {
  int line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

// Decoded is the table as UTF-8, cut before the first ill-formed sequence when there is one.
struct Decoded {
  std::string text;
  std::optional<std::string> fault;
};

// Builds each unit from its two bytes by hand, so the result does not depend on the machine's byte
// order. An odd last byte gets no unit.
Decoded decodeUtf16(std::string_view bytes, bool bigEndian) {
  std::vector<char16_t> units(bytes.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto hi = static_cast<std::uint8_t>(bytes[2 * i + (bigEndian ? 0 : 1)]);
    const auto lo = static_cast<std::uint8_t>(bytes[2 * i + (bigEndian ? 1 : 0)]);
    units[i] = static_cast<char16_t>((hi << 8) | lo);
  }
  const auto length = static_cast<int32_t>(units.size());
  // Units up to the end of the last whole character. For 0041 D800 0042 it stays 1, and the text
  // is cut to "A".
  int32_t good = 0;
  std::optional<std::string> fault;
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(units.data(), i, length, c);
    if (U_IS_SURROGATE(c)) {
      fault = "not valid UTF-16 (unpaired surrogate)";
      break;
    }
    good = i;
  }
  // A surrogate fault wins because it comes earlier in the text than the odd last byte.
  if (!fault && bytes.size() % 2 != 0) fault = "not valid UTF-16 (odd number of bytes)";
  Decoded decoded;
  icu::UnicodeString(units.data(), good).toUTF8String(decoded.text);
  decoded.fault = std::move(fault);
  return decoded;
}

Decoded decodeUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    // U8_NEXT moves i even over an ill-formed sequence, so the cut needs the position from before
    // it.
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0)
      return {std::string(bytes.substr(0, static_cast<std::size_t>(start))), "not valid UTF-8"};
  }
  return {std::string(bytes), std::nullopt};
}

// Marks are tested first and stripped, or they would become part of the first key. Without one, a
// first character up to U+00FF shows the order: a quote is 22 00 in little endian, 00 22 in big
// endian.
Decoded decode(std::string_view bytes) {
  auto startsWith = [&](std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
  };
  if (startsWith("\xEF\xBB\xBF")) return decodeUtf8(bytes.substr(3));
  if (startsWith("\xFF\xFE")) return decodeUtf16(bytes.substr(2), false);
  if (startsWith("\xFE\xFF")) return decodeUtf16(bytes.substr(2), true);
  if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0') return decodeUtf16(bytes, false);
  if (bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] != '\0') return decodeUtf16(bytes, true);
  return decodeUtf8(bytes);
}

// A slash inside a bare word belongs to it, so a//b is one word; comments are looked for only
// between tokens.
bool isBareChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends nothing when U8_APPEND rejects the code point. U+00E9 becomes the two bytes C3 A9.
void appendUtf8(std::string& out, UChar32 c) {
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// Scanner walks the decoded text, keeping the line for faults.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Each pass reads one entry. The end of the text is a clean finish only where a key could start;
  // anywhere else it is a fault, and the entries already stored stay.
  void parse(StringsFile& file) {
    while (true) {
      if (!skipSpaceAndComments()) return fail(file);
      if (atEnd()) return;
      std::string key;
      if (!readString(key, "a key")) return fail(file);
      if (!skipSpaceAndComments()) return fail(file);
      if (peek() == ';') {
        advance();
        file.entries.insert_or_assign(key, key);
        continue;
      }
      if (peek() != '=') {
        fault_ = "expected '=' or ';' after the key";
        return fail(file);
      }
      advance();
      if (!skipSpaceAndComments()) return fail(file);
      std::string value;
      if (!readString(value, "a value after '='")) return fail(file);
      if (!skipSpaceAndComments()) return fail(file);
      if (peek() != ';') {
        fault_ = "missing ';' after the value";
        return fail(file);
      }
      advance();
      // Stored only once the ';' has been seen, so an unfinished pair leaves no entry.
      file.entries.insert_or_assign(std::move(key), std::move(value));
    }
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // Gives '\0' past the end, which lets callers look ahead freely. A NUL in the text looks the
  // same, so loops that must tell them apart ask atEnd.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  // Must not be called at the end. Every move goes through here, since this is what keeps line_
  // right; in CR LF only the LF counts.
  void advance() {
    const char c = text_[pos_++];
    if (c == '\n' || (c == '\r' && peek() != '\n')) ++line_;
  }
  void fail(StringsFile& file) {
    file.error = StringsFileError{faultLine_ ? faultLine_ : line_, fault_};
  }

  bool skipSpaceAndComments() {
    while (!atEnd()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        advance();
      } else if (c == '/' && peek(1) == '/') {
        while (!atEnd() && peek() != '\n' && peek() != '\r') advance();
      } else if (c == '/' && peek(1) == '*') {
        const int start = line_;
        advance();
        advance();
        while (!atEnd() && !(peek() == '*' && peek(1) == '/')) advance();
        if (atEnd()) {
          faultLine_ = start;
          fault_ = "unterminated comment";
          return false;
        }
        advance();
        advance();
      } else {
        break;
      }
    }
    return true;
  }

  // A bare word needs at least one character, while a quoted string may be empty. The text in what
  // serves only the fault message.
  bool readString(std::string& out, std::string_view what) {
    const char c = peek();
    if (c == '"' || c == '\'') return readQuoted(out);
    if (!atEnd() && isBareChar(c)) {
      while (!atEnd() && isBareChar(peek())) {
        out.push_back(peek());
        advance();
      }
      return true;
    }
    fault_ = atEnd() ? "expected " + std::string(what) + " before the end of the file"
                     : "expected " + std::string(what);
    return false;
  }

  // The string ends at the same kind of quote that opened it; the other kind and raw line breaks
  // are plain content. An unterminated string is reported at its opening line, not at the end of
  // the text.
  bool readQuoted(std::string& out) {
    const char quote = peek();
    const int start = line_;
    advance();
    while (true) {
      if (atEnd()) {
        faultLine_ = start;
        fault_ = "unterminated string";
        return false;
      }
      const char c = peek();
      if (c == quote) {
        advance();
        return true;
      }
      if (c != '\\') {
        out.push_back(c);
        advance();
        continue;
      }
      advance();
      if (atEnd()) continue;  // reported as unterminated
      if (!readEscape(out)) return false;
    }
  }

  // Starts on the character after the backslash and must leave pos_ after the whole escape.
  // Single-character cases share the advance at the bottom; octal and Unicode ones move by
  // themselves and return early.
  bool readEscape(std::string& out) {
    const char c = peek();
    switch (c) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'U':
      case 'u': {
        advance();
        return readUnicodeEscape(out);
      }
      default:
        if (c >= '0' && c <= '7') {
          int value = 0;
          // Takes at most three octal digits as a code point: \1012 is 65, "A", followed by a
          // plain "2".
          for (int i = 0; i < 3 && peek() >= '0' && peek() <= '7'; ++i) {
            value = value * 8 + (peek() - '0');
            advance();
          }
          appendUtf8(out, value);
          return true;
        }
        // Any other escaped character stands for itself: \" \' \\ and the rest.
        out.push_back(c);
        break;
    }
    advance();
    return true;
  }

  // readHex reads one to four hex digits after \U; -1 when there are none.
  int readHex() {
    // The -1 tells "no digits" from a real zero. For \U41 the value goes from -1 to 4, then 4 * 16
    // + 1 = 65.
    int value = -1;
    for (int i = 0; i < 4 && hexValue(peek()) >= 0; ++i) {
      value = (value < 0 ? 0 : value * 16) + hexValue(peek());
      advance();
    }
    return value;
  }

  bool readUnicodeEscape(std::string& out) {
    const int unit = readHex();
    if (unit < 0) {
      fault_ = "\\U without hex digits";
      return false;
    }
    // A character above U+FFFF takes two escapes in a row: \UD83D\UDE00 joins into U+1F600. UTF-8
    // cannot carry half a pair, so a lead without its trail is a fault.
    if (U16_IS_LEAD(unit)) {
      if (peek() == '\\' && (peek(1) == 'U' || peek(1) == 'u')) {
        advance();
        advance();
        const int trail = readHex();
        if (trail >= 0 && U16_IS_TRAIL(trail)) {
          appendUtf8(out, U16_GET_SUPPLEMENTARY(unit, trail));
          return true;
        }
      }
      fault_ = "unpaired surrogate in \\U escape";
      return false;
    }
    if (U16_IS_TRAIL(unit)) {
      fault_ = "unpaired surrogate in \\U escape";
      return false;
    }
    appendUtf8(out, unit);
    return true;
  }

  // Only a view: the decoded text must outlive the scanner.
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  // 0 means the fault is at line_; otherwise it is the line where the unclosed comment or string
  // began.
  int faultLine_ = 0;
  std::string fault_;
};

}  // namespace

StringsFile parseStringsFile(std::string_view bytes) {
  StringsFile file;
  const Decoded decoded = decode(bytes);
  Scanner(decoded.text).parse(file);
  // The text was cut at an encoding fault: a syntax fault before the cut is the first one, one
  // at the cut comes from the cut itself.
  if (decoded.fault) {
    const int cutLine = linesIn(decoded.text);
    if (!file.error || file.error->line >= cutLine) {
      file.error = StringsFileError{cutLine, *decoded.fault};
    }
  }
  return file;
}

StringsFile loadStringsFile(const std::string& path) {
  std::error_code ec;
  // The error_code form does not throw; a path whose status cannot be read also counts as missing.
  if (!std::filesystem::exists(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    logf("{}: cannot read string table", path);
    return {};
  }
  std::ostringstream content;
  content << in.rdbuf();
  StringsFile file = parseStringsFile(content.str());
  if (file.error) {
    logf("{}:{}: malformed string table, {}; {} entries read before it are used", path,
         file.error->line, file.error->message, file.entries.size());
  }
  return file;
}

}  // namespace kestrava
