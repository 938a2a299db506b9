// JSON texts: reading them with a bounded nesting depth, writing them, and the words error
// messages use for places in a document and the kinds of values found there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/status.h"

namespace kestrava {

// Deeper documents are refused before they are built: reading and writing values recurse, and a
// hostile body 20,000 levels deep would otherwise exhaust the stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// parseJsonText reads text as one JSON document. A failure says what and where:
//   "not valid JSON: parse error at line 1, column 2: ..."
// or, when the document has a name (a file), "<name>:<line>:<column>: malformed JSON: ...", the
// column counted in characters. Nesting deeper than kMaxJsonDepth is refused the same way.
Result<nlohmann::json> parseJsonText(std::string_view text, std::string_view name = {});

// dumpJson writes json on one line (indent < 0) or indented; invalid UTF-8 (in texts from the
// phone, say) is replaced rather than refused.
std::string dumpJson(const nlohmann::json& json, int indent = -1);

// jsonPlace names a place for a person: the JSON pointer, or "the document" for the root.
std::string jsonPlace(const nlohmann::json_pointer<std::string>& at);

// jsonKindName names a value's kind with its article: "an object", "a string", "null", ...
std::string_view jsonKindName(const nlohmann::json& value);

}  // namespace kestrava
