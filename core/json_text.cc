// Reading and writing JSON texts on nlohmann::json, with the nesting depth bounded.
#include "core/json_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/json_nesting.h"

namespace kestrava {
namespace {

using nlohmann::json;

// lineAndColumn turns nlohmann's byte position (1-based, of the last byte read) into a 1-based
// line and column, columns counted in characters.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t byte) {
  const std::size_t end = std::min(byte == 0 ? 0 : byte - 1, text.size());
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {  // not a UTF-8 continuation byte
      ++column;
    }
  }
  return {line, column};
}

// The text of a parse error without nlohmann's tag: "[json.exception.parse_error.101] parse error
// at line 1, column 2: detail" gives "parse error at line 1, column 2: detail".
std::string_view untagged(std::string_view what) {
  if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  return what;
}

}  // namespace

Result<json> parseJsonText(std::string_view text, std::string_view name) {
  // The depth is checked in a pass of its own: nlohmann's parser with a callback rescans each
  // container after every object in it, quadratic in a wide document. A text that is not JSON
  // passes the check up to its fault, and the parse below says what and where that is.
  if (checkJsonNesting(text, kMaxJsonDepth).verdict == JsonNesting::kTooDeep) {
    const std::string why = fmt::format("nested deeper than {} levels", kMaxJsonDepth);
    if (name.empty()) return Status::error("not valid JSON: " + why);
    return Status::error(fmt::format("{}: malformed JSON: {}", name, why));
  }
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    if (name.empty()) return Status::error(fmt::format("not valid JSON: {}", untagged(e.what())));
    // Only the detail after "parse error at line L, column C: ", placed as a compiler would.
    std::string_view detail = untagged(e.what());
    if (const auto colon = detail.find(": "); colon != std::string_view::npos) {
      detail.remove_prefix(colon + 2);
    }
    const auto [line, column] = lineAndColumn(text, e.byte);
    return Status::error(fmt::format("{}:{}:{}: malformed JSON: {}", name, line, column, detail));
  } catch (const json::exception& e) {
    return Status::error(fmt::format(
        "{}not valid JSON: {}", name.empty() ? "" : fmt::format("{}: ", name), untagged(e.what())));
  }
}

std::string dumpJson(const json& j, int indent) {
  return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::string jsonPlace(const json::json_pointer& at) {
  return at.empty() ? "the document" : at.to_string();
}

std::string_view jsonKindName(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::object:
      return "an object";
    case json::value_t::array:
      return "an array";
    case json::value_t::string:
      return "a string";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    default:
      return "an unsupported value";
  }
}

}  // namespace kestrava
