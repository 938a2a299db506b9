// GeocoderStandIn: a small geocoding service on loopback, answering the public service's
// "maps/api/geocode/json" in its JSON shape from the worksites of the phone's data set, so that
// the simulated watch finds its worksites with no network.
#pragma once

#include <memory>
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

class GeocoderStandIn {
 public:
  // start serves on 127.0.0.1 at port (0 picks a free one) on a thread of its own, through a
  // GuardedHttpServer (4 workers; 16 KiB of headers within 5 s of a request's first byte; a
  // kept-alive connection waits 5 s for its next request), so that slow or idle clients never
  // keep the watch's lookups waiting. A request that announces a body is answered 413 from its
  // headers and its connection closed, the body never read whole.
  static Result<std::unique_ptr<GeocoderStandIn>> start(std::vector<GeocoderPlace> places,
                                                        std::string expectedKey, int port = 0);
  // Stops serving and waits for the thread.
  ~GeocoderStandIn();
  GeocoderStandIn(const GeocoderStandIn&) = delete;
  GeocoderStandIn& operator=(const GeocoderStandIn&) = delete;

  // baseAddress is the watch's geocoding base address for this service:
  // "http://127.0.0.1:<port>/maps/api/".
  std::string baseAddress() const;
  int port() const;

 private:
  struct Impl;
  explicit GeocoderStandIn(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrava::sim
