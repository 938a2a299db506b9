// Words for JSON documents in error messages: where in the document, and what was found there.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrava::sim {

// jsonPlace names a place for a person: the JSON pointer, or "the document" for the root.
std::string jsonPlace(const nlohmann::json::json_pointer& at);

// jsonKindName names a value's kind with its article: "an object", "a string", "null", ...
std::string_view jsonKindName(const nlohmann::json& value);

}  // namespace kestrava::sim
