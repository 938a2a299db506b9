// The geocoding answer reader.
#include "screens/worksite/geocoding_answer.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json_nesting.h"
#include "core/json_text.h"

namespace kestrava {
namespace {

using nlohmann::json;

// onTheMap is true when value, narrowed to single precision, is finite and within ±limit. A value
// far out (or not finite) fails before narrowing, which never meets a number past float's range.
bool onTheMap(double value, double limit) {
  if (!(std::fabs(value) <= 2 * limit)) return false;
  return std::fabs(singlePrecision(value)) <= limit;
}

const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

double singlePrecision(double value) {
  // Through a volatile, which no optimiser may fold away: g++ 12 at -O2 drops the plain round
  // trip of two coordinates (docs/building.md).
  volatile float single = static_cast<float>(value);
  return static_cast<double>(single);
}

Result<CLLocationCoordinate2D> readGeocodingAnswer(std::string_view body) {
  if (body.size() > kMaxGeocodingAnswerBytes) {
    return Result<CLLocationCoordinate2D>::error(fmt::format(
        "answer of {} bytes, more than the {} read", body.size(), kMaxGeocodingAnswerBytes));
  }
  if (checkJsonNesting(body, kMaxJsonDepth).verdict == JsonNesting::kTooDeep) {
    return Result<CLLocationCoordinate2D>::error(
        fmt::format("answer nested more than {} levels deep", kMaxJsonDepth));
  }
  const json root = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) return Result<CLLocationCoordinate2D>::error("answer is not JSON");
  if (!root.is_object()) {
    return Result<CLLocationCoordinate2D>::error(
        fmt::format("answer is JSON {}, not an object", root.type_name()));
  }
  std::string offTheMap;  // the first result whose coordinates the map cannot show
  if (const json* results = member(root, "results"); results && results->is_array()) {
    for (std::size_t i = 0; i < results->size(); ++i) {
      const json* geometry = member((*results)[i], "geometry");
      const json* location = geometry ? member(*geometry, "location") : nullptr;
      const json* lat = location ? member(*location, "lat") : nullptr;
      const json* lng = location ? member(*location, "lng") : nullptr;
      if (!lat || !lng || !lat->is_number() || !lng->is_number()) continue;
      const CLLocationCoordinate2D found{lat->get<double>(), lng->get<double>()};
      if (onTheMap(found.latitude, 90) && onTheMap(found.longitude, 180)) return found;
      if (offTheMap.empty()) {
        offTheMap = fmt::format(
            " on the map (results[{}] has lat {}, lng {}: in single precision, not finite or past "
            "±90, ±180)",
            i, found.latitude, found.longitude);
      }
    }
  }
  return Result<CLLocationCoordinate2D>::error("answer holds no result with coordinates" +
                                               offTheMap);
}

}  // namespace kestrava
