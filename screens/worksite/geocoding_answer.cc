// The geocoding answer reader.
#include "screens/worksite/geocoding_answer.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace kestrava {
namespace {

using nlohmann::json;

// The answer's useful part is four levels deep; a document nested far deeper is not an answer,
// and refusing it before parsing bounds the parser's work whatever the service sends.
constexpr int kMaxDepth = 64;

bool nestedTooDeeply(std::string_view body) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : body) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

Result<CLLocationCoordinate2D> readGeocodingAnswer(std::string_view body) {
  if (body.size() > kMaxGeocodingAnswerBytes) {
    return Result<CLLocationCoordinate2D>::error(fmt::format(
        "answer of {} bytes, more than the {} read", body.size(), kMaxGeocodingAnswerBytes));
  }
  if (nestedTooDeeply(body)) {
    return Result<CLLocationCoordinate2D>::error(
        fmt::format("answer nested more than {} levels deep", kMaxDepth));
  }
  const json root = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return Result<CLLocationCoordinate2D>::error("answer is not JSON");
  if (!root.is_object()) {
    return Result<CLLocationCoordinate2D>::error(
        fmt::format("answer is JSON {}, not an object", root.type_name()));
  }
  if (const json* results = member(root, "results"); results && results->is_array()) {
    for (const json& entry : *results) {
      const json* geometry = member(entry, "geometry");
      const json* location = geometry ? member(*geometry, "location") : nullptr;
      const json* lat = location ? member(*location, "lat") : nullptr;
      const json* lng = location ? member(*location, "lng") : nullptr;
      if (lat && lng && lat->is_number() && lng->is_number()) {
        return CLLocationCoordinate2D{lat->get<double>(), lng->get<double>()};
      }
    }
  }
  return Result<CLLocationCoordinate2D>::error("answer holds no result with coordinates");
}

}  // namespace kestrava
