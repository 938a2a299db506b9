// GeocoderStandIn: a small geocoding service on loopback, answering the public service's
// "maps/api/geocode/json" in its JSON shape from the worksites of the phone's data set, so that
// the simulated watch finds its worksites with no network.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "sim/stand_ins/geocoder_places.h"

namespace kestrava::sim {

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
