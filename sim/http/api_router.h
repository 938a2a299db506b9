// ApiRouter: the simulator's JSON API without a transport: a request as a value in, its answer as
// a value out, the same whether it came over HTTP or from a page's script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/scenario/replay_controls.h"
#include "sim/scenario/sim_controls.h"

namespace kestrava::sim {

struct ApiRequest {
  std::string method;       // "GET", "POST", ...
  std::string path;         // "/api/input": routes match on it alone
  std::string query;        // what followed the path's "?", without it
  std::string contentType;  // as the client gave it ("application/json; charset=utf-8"), or ""
  std::string body;
};

struct ApiResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  // Further headers for an HTTP answer (Cache-Control, Content-Disposition).
  std::vector<std::pair<std::string, std::string>> headers;

  // answer answers body as compact JSON text, never cached.
  static ApiResponse answer(int status, const nlohmann::json& body);
  // error answers {"error": why}.
  static ApiResponse error(int status, std::string_view why);
};

// OpenPages are the pages that follow the simulator (each open event stream, on the server).
class OpenPages {
 public:
  virtual ~OpenPages() = default;
  // showSize tells every open page to show the watch at size ({"name": "41mm", "width": 176,
  // "height": 215}) and gives how many were told.
  virtual std::size_t showSize(const nlohmann::json& size) = 0;
};

// The routes (docs/simulator.md, "HTTP API"):
//   GET  /api/snapshot    the watch now
//   POST /api/input       a technician's input: 200 with the snapshot after it, 400 for a bad
//                         body, 409 when the watch as shown does not allow it
//   GET  /api/phone       the phone's status and segments
//   POST /api/phone       an operator action, answered like an input
//   GET  /api/clock       the watch's time zone
//   GET  /api/inspector   the kept inspector lines
//   GET  /api/lint        what the protocol checker found in the phone's messages and replies
//   GET  /api/sizes       the watch sizes the page can draw, and the default
//   POST /api/sizes       {"size": "41mm"}: every open page shows the watch at that size (400 for
//                         a size not offered)
//   GET  /api/recording   the page's recording: running or not, its steps
//   POST /api/recording   {"action": "start"} or {"action": "stop"}
//   GET  /api/recording/file  the last stopped recording, as a scenario file to download
//   GET  /api/geocoder    the geocoding service in use: the stand-in or a real one (its key never
//                         shown)
//   POST /api/geocoder    {"address": "https://.../maps/api/", "key": "..."} or {"standIn": true}
//                         (400 for an address the watch cannot use; 503 where the service is
//                         fixed at start)
//   GET  /api/replay      the loaded scenario's steps, position and last outcome
//   POST /api/replay      load a scenario ({"scenario": [...]} or {"text": "..."}), or
//                         {"action": "step"}, {"action": "run"}, {"action": "stop"}
// Any other method and path is answered 404. A path holding control bytes is refused (400); a
// POST must say Content-Type: application/json (415: so that other web sites cannot post to it
// from a browser); a body is at most kMaxBody bytes (413), but for POST /api/replay, which takes a
// scenario as long as the page's longest recording, kMaxScenarioBody.
//
// The router keeps no state of its own and holds no lock: it is as safe from any thread as the
// controls it drives. POST /api/input, /api/phone and /api/recording wait for the watch's main
// loop to carry the command out, and POST /api/replay for the replay (ReplayControls).
//
//   ApiRouter router(controls, replay, pages);
//   ApiResponse answer = router.handle({"POST", "/api/input", "", "application/json",
//                                       R"({"type": "back"})"});
class ApiRouter {
 public:
  static constexpr std::size_t kMaxBody = 1 << 20;
  // A scenario file of up to 8 MiB (a page recording's own cap), with room for the
  // {"scenario": ...} around it.
  static constexpr std::size_t kMaxScenarioFile = 8 << 20;
  static constexpr std::size_t kMaxScenarioBody = kMaxScenarioFile + (64 << 10);
  // kMaxAnyBody is the largest body any route takes: what a transport need read at most.
  static constexpr std::size_t kMaxAnyBody = kMaxScenarioBody;

  ApiRouter(SimulatorControls& controls, ReplayControls& replay, OpenPages& pages);

  // handle answers request; nothing it is given makes it throw. The replay's step and run are
  // answered once they end, so handle needs replay controls whose stepThen and runThen finish
  // at once (the server's); handleThen answers through answered, once, when the answer is
  // ready: at once for every route but those two, later for them with the page's replay.
  ApiResponse handle(const ApiRequest& request);
  using Answered = std::function<void(ApiResponse response)>;
  void handleThen(const ApiRequest& request, Answered answered);

  // refuseBeforeBody is what handle answers a request whose method, path, content type and body
  // length (as announced, before the body is read) already refuse, or nothing: a transport that
  // reads bodies itself asks first.
  static std::optional<ApiResponse> refuseBeforeBody(const ApiRequest& head,
                                                     std::uint64_t bodyLength);
  // maxBodyFor is the largest body the route at method and path takes.
  static std::size_t maxBodyFor(std::string_view method, std::string_view path);
  // bodyTooLarge is the answer to a body past maxBodyFor(method, path), stating the limit.
  static ApiResponse bodyTooLarge(std::string_view method, std::string_view path);
  // noSuchEndpoint is the answer to a method and path that nothing answers.
  static ApiResponse noSuchEndpoint(std::string_view method, std::string_view path);

 private:
  // The routes, each a method, a path and what answers it (given the body read as JSON), at
  // once or, for the replay, through answered.
  struct Route;
  static const Route kRoutes[];

  SimulatorControls& controls_;
  ReplayControls& replay_;
  OpenPages& pages_;
};

}  // namespace kestrava::sim
