// The geocoding service's answers from the worksites of a phone data set: the places, read from
// the data set, and the answer to one request in the public service's JSON shape.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/status.h"

namespace kestrava::sim {

// GeocoderPlace is one known address and the results the service gives for it (the first is the
// one the watch uses).
struct GeocoderPlace {
  struct Result {
    double lat = 0;
    double lng = 0;
    std::string formattedAddress;
  };
  std::string address;
  std::vector<Result> results;
};

// readGeocoderPlaces reads the "worksites" member of a data set document:
//   "worksites": [{"address": "5600 Fisher Rd, Columbus, OH 43228",
//                  "results": [{"lat": 39.98, "lng": -83.11, "formatted_address": "..."}]}]
// A document without "worksites" knows no place. name is the file name used in errors.
Result<std::vector<GeocoderPlace>> readGeocoderPlaces(std::string_view json, std::string_view name);
Result<std::vector<GeocoderPlace>> loadGeocoderPlaces(const std::string& path);

// geocoderAnswer is the service's answer to one request: "OK" with the place's results for a
// known address (compared exactly), "ZERO_RESULTS" with empty results for an unknown one,
// "REQUEST_DENIED" with empty results when key is not the expected key (an empty expected key
// accepts none), "INVALID_REQUEST" when the address is empty.
nlohmann::json geocoderAnswer(const std::vector<GeocoderPlace>& places,
                              std::string_view expectedKey, std::string_view address,
                              std::string_view key);
// geocoderAnswerText is that answer as the service's body (indented JSON text).
std::string geocoderAnswerText(const std::vector<GeocoderPlace>& places,
                               std::string_view expectedKey, std::string_view address,
                               std::string_view key);

}  // namespace kestrava::sim
