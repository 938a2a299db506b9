// Reading the data set's worksites and answering a geocoding request from them.
#include "sim/stand_ins/geocoder_places.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "core/json_text.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;

// The location type and the types are the same for every place; only the address and the
// coordinates vary.
json placeResult(const GeocoderPlace::Result& r) {
  return json{
      {"formatted_address", r.formattedAddress},
      {"geometry", {{"location", {{"lat", r.lat}, {"lng", r.lng}}}, {"location_type", "ROOFTOP"}}},
      {"types", json::array({"street_address"})}};
}

}  // namespace

// The first bad entry fails the whole read, and its index is in the error, as in "data.json:
// /worksites/2: needs an array "results"".
Result<std::vector<GeocoderPlace>> readGeocoderPlaces(std::string_view text,
                                                      std::string_view name) {
  using R = Result<std::vector<GeocoderPlace>>;
  auto parsed = parseJsonText(text, name);
  if (!parsed.ok()) return parsed.status();
  const json& root = parsed.value();
  if (!root.is_object()) return R::error(fmt::format("{}: not a JSON object", name));
  std::vector<GeocoderPlace> places;
  const auto worksites = root.find("worksites");
  if (worksites == root.end()) return places;
  if (!worksites->is_array()) return R::error(fmt::format("{}: /worksites: not an array", name));
  for (std::size_t i = 0; i < worksites->size(); ++i) {
    const json& entry = (*worksites)[i];
    const std::string at = fmt::format("{}: /worksites/{}", name, i);
    // The contains test must come first: operator[] on a const json object with a missing key is
    // undefined behaviour.
    if (!entry.is_object() || !entry.contains("address") || !entry["address"].is_string()) {
      return R::error(at + ": needs a string \"address\"");
    }
    GeocoderPlace place{entry["address"].get<std::string>(), {}};
    const auto results = entry.find("results");
    // An empty array passes: it makes a known address that geocoderAnswer answers with
    // ZERO_RESULTS.
    if (results == entry.end() || !results->is_array()) {
      return R::error(at + ": needs an array \"results\"");
    }
    for (const json& r : *results) {
      // Whole numbers pass too and are converted, so 39 is read as 39.0.
      if (!r.is_object() || !r.contains("lat") || !r["lat"].is_number() || !r.contains("lng") ||
          !r["lng"].is_number()) {
        return R::error(at + ": every result needs the numbers \"lat\" and \"lng\"");
      }
      // json::value below gives its default only for a missing key and throws on another type, so
      // a wrong type is turned away here.
      if (r.contains("formatted_address") && !r["formatted_address"].is_string()) {
        return R::error(at + ": \"formatted_address\" must be a string");
      }
      // A result without its own formatted address takes the worksite's address.
      place.results.push_back({r["lat"].get<double>(), r["lng"].get<double>(),
                               r.value("formatted_address", place.address)});
    }
    places.push_back(std::move(place));
  }
  return places;
}

// The path doubles as the name that starts each error message.
Result<std::vector<GeocoderPlace>> loadGeocoderPlaces(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Result<std::vector<GeocoderPlace>>::error(fmt::format("{}: cannot be read", path));
  }
  std::ostringstream content;
  content << in.rdbuf();
  return readGeocoderPlaces(content.str(), path);
}

json geocoderAnswer(const std::vector<GeocoderPlace>& places, std::string_view expectedKey,
                    std::string_view address, std::string_view key) {
  // The key is checked before the address, so a request wrong in both gets REQUEST_DENIED. Without
  // the test for an empty expected key, a request with no key would match it.
  if (expectedKey.empty() || key != expectedKey) {
    return json{{"error_message", "The provided API key is invalid."},
                {"results", json::array()},
                {"status", "REQUEST_DENIED"}};
  }
  if (address.empty()) {
    return json{{"error_message", "Invalid request. Missing the 'address' parameter."},
                {"results", json::array()},
                {"status", "INVALID_REQUEST"}};
  }
  for (const auto& place : places) {
    // Case and spacing count: "5600 fisher rd" does not find "5600 Fisher Rd".
    if (place.address != address) continue;
    json results = json::array();
    for (const auto& r : place.results) results.push_back(placeResult(r));
    // The first place with the address decides: if it has no results, a later duplicate is not
    // looked at and the answer is ZERO_RESULTS.
    if (results.empty()) break;
    return json{{"results", std::move(results)}, {"status", "OK"}};
  }
  return json{{"results", json::array()}, {"status", "ZERO_RESULTS"}};
}

std::string geocoderAnswerText(const std::vector<GeocoderPlace>& places,
                               std::string_view expectedKey, std::string_view address,
                               std::string_view key) {
  return geocoderAnswer(places, expectedKey, address, key).dump(2);
}

}  // namespace kestrava::sim
