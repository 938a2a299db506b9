// Words for JSON documents in error messages.
#include "sim/phone/json_places.h"

namespace kestrava::sim {

// Turns a JSON pointer or a JSON value into a short phrase that fits straight into a sentence; the
// root pointer, whose own text would be empty, gets words instead.
std::string jsonPlace(const nlohmann::json::json_pointer& at) {
  return at.empty() ? "the document" : at.to_string();
}

std::string_view jsonKindName(const nlohmann::json& value) {
  using nlohmann::json;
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
    // The library stores numbers in three ways, which are one kind to a reader.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    default:
      return "an unsupported value";
  }
}

}  // namespace kestrava::sim
