// PageGeocoderClient: the page's HTTP client for the watch: the geocoder stand-in's address is
// answered in the page from the data set's worksites, every other address goes to the next
// client (the page's fetch), so the worksite map works with no server and a real service still can.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http/http_client.h"
#include "core/task_runner.h"
#include "sim/stand_ins/geocoder_places.h"

namespace kestrava::sim {

// A request under kStandInAddress gets the stand-in's answer (geocoderAnswerText, as the
// loopback stand-in of kestrava-sim gives it), completed on completions; any other is the next
// client's, or fails with kTransport when there is none. Destroying the client completes the
// stand-in's requests not yet answered with kCancelled.
//
//   auto http = std::make_shared<PageGeocoderClient>(places, key, runner, pageFetchClient);
//   WatchEnvironment env({.geocodingAddress = PageGeocoderClient::kStandInAddress,
//                         .httpClient = http});
class PageGeocoderClient final : public HttpClient {
 public:
  // The stand-in's base address: a name that no network resolves (.invalid), so nothing but
  // this client ever answers it.
  static constexpr const char* kStandInAddress = "https://geocoder.kestrava.invalid/maps/api/";

  PageGeocoderClient(std::vector<GeocoderPlace> places, std::string expectedKey,
                     std::shared_ptr<TaskRunner> completions, std::shared_ptr<HttpClient> next);
  ~PageGeocoderClient() override;

  void get(HttpRequest request, Completion completion) override;

  // A real service: requests under its address go to the next client with key as their "key"
  // (the watch sends the data set's). Page thread only, as the watch's requests are made there.
  struct Service {
    std::string address;
    std::string key;
  };
  void useService(std::optional<Service> service) { service_ = std::move(service); }
  bool usesOwnKey() const { return service_.has_value(); }

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::shared_ptr<TaskRunner> completions_;
  std::shared_ptr<HttpClient> next_;
  std::optional<Service> service_;
};

}  // namespace kestrava::sim
