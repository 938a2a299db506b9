// The simulator's geocoding stand-in.
#include "sim/stand_ins/geocoder_stand_in.h"

#include "sim/common/guarded_http_server.h"

#include <fmt/format.h>
#include <httplib.h>

#include <thread>
#include <utility>

namespace kestrava::sim {
namespace {

// baseAddress repeats the first part of this path, up to "/maps/api/", so the two must change
// together.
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

}  // namespace

// places and expectedKey are filled before the server starts and only read afterwards, so the
// handlers use them without a lock.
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
    response.set_content(
        geocoderAnswerText(raw->places, raw->expectedKey, request.get_param_value("address"),
                           request.get_param_value("key")),
        "application/json; charset=UTF-8");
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

// stop comes before the join, which waits for listen_after_bind to return. Impl is freed only
// after this body, when nothing should be using the raw pointer any more.
GeocoderStandIn::~GeocoderStandIn() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->server.stopConnections();
}

std::string GeocoderStandIn::baseAddress() const {
  return fmt::format("http://127.0.0.1:{}/maps/api/", impl_->port);
}

// The port really bound, which differs from the one asked for when start was given 0.
int GeocoderStandIn::port() const {
  return impl_->port;
}

}  // namespace kestrava::sim
