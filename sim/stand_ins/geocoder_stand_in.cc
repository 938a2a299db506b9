// The simulator's geocoding stand-in.
#include "sim/stand_ins/geocoder_stand_in.h"

#include "core/json_text.h"
#include "sim/common/guarded_http_server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace kestrava::sim {
namespace {

using nlohmann::json;

constexpr char kPath[] = "/maps/api/geocode/json";

// The watch asks one place at a time, with a GET of a few hundred bytes and no body. Connections
// that are slow or idle wait without a worker and are sent away at their deadlines; the bytes of a
// request are capped well above anything the watch sends.
ConnectionLimits standInLimits() {
  using std::chrono::milliseconds;
  return ConnectionLimits{
      .workers = 4,
      .headerDeadline = milliseconds(5000),
      .bodyDeadline = milliseconds(5000),
      .keepAliveIdle = milliseconds(5000),
      .writeTimeout = milliseconds(5000),
      .maxRequestsPerConnection = 1000,
      .maxHeaderBytes = 16 * 1024,
      .maxBodyBytes = 64 * 1024,
  };
}

json placeResult(const GeocoderPlace::Result& r) {
  return json{
      {"formatted_address", r.formattedAddress},
      {"geometry", {{"location", {{"lat", r.lat}, {"lng", r.lng}}}, {"location_type", "ROOFTOP"}}},
      {"types", json::array({"street_address"})}};
}

}  // namespace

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
    if (!entry.is_object() || !entry.contains("address") || !entry["address"].is_string()) {
      return R::error(at + ": needs a string \"address\"");
    }
    GeocoderPlace place{entry["address"].get<std::string>(), {}};
    const auto results = entry.find("results");
    if (results == entry.end() || !results->is_array()) {
      return R::error(at + ": needs an array \"results\"");
    }
    for (const json& r : *results) {
      if (!r.is_object() || !r.contains("lat") || !r["lat"].is_number() || !r.contains("lng") ||
          !r["lng"].is_number()) {
        return R::error(at + ": every result needs the numbers \"lat\" and \"lng\"");
      }
      if (r.contains("formatted_address") && !r["formatted_address"].is_string()) {
        return R::error(at + ": \"formatted_address\" must be a string");
      }
      place.results.push_back({r["lat"].get<double>(), r["lng"].get<double>(),
                               r.value("formatted_address", place.address)});
    }
    places.push_back(std::move(place));
  }
  return places;
}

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
    if (place.address != address) continue;
    json results = json::array();
    for (const auto& r : place.results) results.push_back(placeResult(r));
    if (results.empty()) break;
    return json{{"results", std::move(results)}, {"status", "OK"}};
  }
  return json{{"results", json::array()}, {"status", "ZERO_RESULTS"}};
}

struct GeocoderStandIn::Impl {
  std::vector<GeocoderPlace> places;
  std::string expectedKey;
  GuardedHttpServer server{standInLimits()};
  std::thread thread;
  int port = 0;
};

Result<std::unique_ptr<GeocoderStandIn>> GeocoderStandIn::start(std::vector<GeocoderPlace> places,
                                                                std::string expectedKey, int port) {
  auto impl = std::make_unique<Impl>();
  impl->places = std::move(places);
  impl->expectedKey = std::move(expectedKey);
  Impl* raw = impl.get();
  // The service takes no body: one is refused from the headers, and the connection closes
  // rather than read it.
  impl->server.set_pre_routing_handler(
      [](const httplib::Request& request, httplib::Response& response) {
        if (!GuardedHttpServer::carriesBody(request))
          return httplib::Server::HandlerResponse::Unhandled;
        GuardedHttpServer::closeAfterThisResponse();
        response.status = 413;
        response.set_content("this service takes no request body\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      });
  impl->server.Get(kPath, [raw](const httplib::Request& request, httplib::Response& response) {
    const json answer =
        geocoderAnswer(raw->places, raw->expectedKey, request.get_param_value("address"),
                       request.get_param_value("key"));
    response.set_content(answer.dump(2), "application/json; charset=UTF-8");
  });
  impl->port = port == 0 ? impl->server.bind_to_any_port("127.0.0.1")
                         : (impl->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (impl->port <= 0) {
    return Result<std::unique_ptr<GeocoderStandIn>>::error(
        fmt::format("the geocoder stand-in cannot listen on 127.0.0.1:{}", port));
  }
  impl->server.startConnections();
  // Bound already: connections wait in the backlog until the thread listens.
  impl->thread = std::thread([raw] { raw->server.listen_after_bind(); });
  return std::unique_ptr<GeocoderStandIn>(new GeocoderStandIn(std::move(impl)));
}

GeocoderStandIn::GeocoderStandIn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GeocoderStandIn::~GeocoderStandIn() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->server.stopConnections();
}

std::string GeocoderStandIn::baseAddress() const {
  return fmt::format("http://127.0.0.1:{}/maps/api/", impl_->port);
}

int GeocoderStandIn::port() const {
  return impl_->port;
}

}  // namespace kestrava::sim
