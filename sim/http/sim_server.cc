// The simulator's HTTP routes, checks and event streams.
#include "sim/http/sim_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/json_text.h"
#include "core/log.h"
#include "sim/common/guarded_http_server.h"
#include "sim/http/snapshot_feed.h"
#include "sim/protocol/inspector.h"
#include "text/time_zones.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxBody = 1 << 20;
constexpr auto kKeepAliveComment = std::chrono::seconds(10);
// How often a stream with nothing to send checks that its page is still there: a closed page
// frees its stream within this time, not at the next write.
constexpr auto kPageCheck = std::chrono::milliseconds(250);

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(dumpJson(body), "application/json; charset=utf-8");
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  answer(res, status, json{{"error", why}});
}

// readBody reads a POST's body, refusing it past kMaxBody whatever its framing.
std::optional<json> readBody(httplib::Response& res, const httplib::ContentReader& reader) {
  std::string text;
  bool tooLarge = false;
  const bool read = reader([&](const char* data, std::size_t size) {
    if (text.size() + size > kMaxBody) {
      tooLarge = true;
      return false;
    }
    text.append(data, size);
    return true;
  });
  if (!read) {
    // The rest of the body is still on the connection.
    GuardedHttpServer::closeAfterThisResponse();
    if (tooLarge || GuardedHttpServer::requestTooLarge()) {
      refuse(res, 413, fmt::format("the body is larger than {} bytes", kMaxBody));
    } else {
      refuse(res, 400, "the body did not arrive whole");
    }
    return std::nullopt;
  }
  auto body = parseJsonText(text);
  if (!body.ok()) {
    refuse(res, 400, "the body is " + body.message());
    return std::nullopt;
  }
  return std::move(body).value();
}

void answerOutcome(httplib::Response& res, const CommandOutcome& outcome) {
  if (outcome.ok()) {
    answer(res, 200, json{{"snapshot", outcome.snapshot()}});
  } else {
    refuse(res, outcome.httpStatus(), outcome.message());
  }
}

// The host name of a Host header, without the port ("[::1]:8080" gives "::1").
std::string hostName(const std::string& header) {
  if (!header.empty() && header.front() == '[') {
    const auto end = header.find(']');
    return end == std::string::npos ? header : header.substr(1, end - 1);
  }
  return header.substr(0, header.find(':'));
}

// The watch's time zone (the process's, from TZ) for the clock the page draws: its name and its
// offset from UTC now, for browsers that do not know the name.
json clockJson() {
  const auto zone = localTimeZone();
  icu::UnicodeString id;
  zone->getID(id);
  std::string name;
  id.toUTF8String(name);
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(static_cast<UDate>(nowMs.count()), false, raw, dst, status);
  const std::int32_t offsetMs = U_SUCCESS(status) ? raw + dst : 0;
  return json{{"timeZone", name}, {"utcOffsetSeconds", offsetMs / 1000}};
}

// The page's files: nothing else under its folder is served.
struct PageFile {
  const char* path;
  const char* file;
  const char* type;
};
constexpr PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "style.css", "text/css; charset=utf-8"},
};

// The watch sizes the page can draw: the face in points, named by the case. Only the page's face
// changes with the size (its layout reflows, fonts stay in points); the watch never sees it, so
// the simulator keeps no size: each page has its own, and POST /api/sizes tells the open pages.
struct WatchSize {
  const char* name;
  int width;
  int height;
};
constexpr WatchSize kWatchSizes[] = {
    {"40mm", 162, 197}, {"41mm", 176, 215}, {"44mm", 184, 224},
    {"45mm", 198, 242}, {"49mm", 205, 251},
};
constexpr const char* kDefaultWatchSize = "44mm";

json watchSizeJson(const WatchSize& size) {
  return json{{"name", size.name}, {"width", size.width}, {"height", size.height}};
}

json watchSizesJson() {
  json sizes = json::array();
  for (const WatchSize& size : kWatchSizes) sizes.push_back(watchSizeJson(size));
  return json{{"sizes", std::move(sizes)}, {"default", kDefaultWatchSize}};
}

// watchSizeNamed finds a size by its name ("41mm"), or says which names there are.
Result<WatchSize> watchSizeNamed(const json& name) {
  std::string names;
  for (const WatchSize& size : kWatchSizes) {
    if (name.is_string() && name.get_ref<const std::string&>() == size.name) return size;
    names += names.empty() ? size.name : fmt::format(", {}", size.name);
  }
  if (!name.is_string()) return Status::error(fmt::format("\"size\" must be one of {}", names));
  return Status::error(fmt::format("no watch size \"{}\": the sizes are {}",
                                   name.get_ref<const std::string&>(), names));
}

bool hasControlBytes(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

bool isJsonContentType(const std::string& type) {
  const std::string media = type.substr(0, type.find(';'));
  return media == "application/json";
}

// The scenario of a POST /api/replay that loads one: given as a JSON array, or as the file's
// text (which keeps a real such as 1.0 a real for pages whose JSON cannot).
Result<std::vector<ScenarioStep>> scenarioOf(const json& body) {
  if (auto given = body.find("scenario"); given != body.end()) {
    auto steps = parseScenario(*given);
    if (!steps.ok()) return steps.status().withContext("refusing the scenario");
    return steps;
  }
  const json& text = body["text"];
  if (!text.is_string())
    return Status::error("\"text\" must be a string: the scenario file's text");
  auto document = parseJsonText(text.get_ref<const std::string&>());
  if (!document.ok()) return document.status().withContext("refusing the scenario");
  auto steps = parseScenario(document.value());
  if (!steps.ok()) return steps.status().withContext("refusing the scenario");
  return steps;
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

SimulatorServer::SimulatorServer(SimulatorControls& controls, ServerOptions options)
    : controls_(controls),
      options_(std::move(options)),
      hub_(EventHub::create(options_.maxEventStreams)),
      replay_(std::make_unique<ScenarioReplay>(controls)),
      server_(std::make_unique<GuardedHttpServer>(ConnectionLimits{
          .workers = options_.maxEventStreams + options_.requestWorkers,
          .headerDeadline = options_.headerDeadline,
          .bodyDeadline = options_.bodyDeadline,
          .keepAliveIdle = options_.keepAliveIdle,
      })) {}

SimulatorServer::~SimulatorServer() {
  stop();
}

Status SimulatorServer::start() {
  if (started_) return Status::error("the server is already started");
  if (!options_.allowRemote && !isLoopbackHost(options_.host)) {
    return Status::error(fmt::format(
        "refusing to listen on {}: the simulator's API has no login, so it listens on loopback "
        "only unless --allow-remote is given",
        options_.host));
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(options_.staticDir) / "index.html",
                                        ec)) {
    return Status::error(fmt::format("the page's folder {} has no index.html", options_.staticDir));
  }
  server_->set_payload_max_length(kMaxBody);
  routes();

  const int bound =
      options_.port == 0
          ? server_->bind_to_any_port(options_.host)
          : (server_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
  if (bound <= 0) {
    return Status::error(
        fmt::format("cannot listen on {}:{} (is the port taken?)", options_.host, options_.port));
  }
  port_ = bound;

  inspectorObserver_ = controls_.inspector().addObserver([hub = hub_](const std::string& line) {
    hub->publish(StreamEvent{"inspector", line});
  });
  snapshotObserver_ =
      controls_.addSnapshotObserver([hub = hub_, heard = heard_](const std::string& snapshotText) {
        MutexLock lock(heard->mu);
        heard->last = PublishedSnapshot::after(heard->last, snapshotText);
        hub->publish(StreamEvent{"snapshot", "", heard->last});
      });
  started_ = true;
  server_->startConnections();
  // Bound already: connections wait in the backlog until the thread listens.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return Status::success();
}

void SimulatorServer::stop() {
  if (!started_) return;
  started_ = false;
  controls_.removeSnapshotObserver(snapshotObserver_);
  controls_.inspector().removeObserver(inspectorObserver_);
  // Streams first: each holds a worker that the server's shutdown waits for.
  hub_->close();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_->stopConnections();
}

void SimulatorServer::routes() {
  auto& s = *server_;
  s.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
       "form-action 'none'"},
  });

  const bool loopbackOnly = !options_.allowRemote;
  s.set_pre_routing_handler([loopbackOnly](const httplib::Request& req, httplib::Response& res) {
    const auto handled = [&] {
      if (GuardedHttpServer::carriesBody(req)) GuardedHttpServer::closeAfterThisResponse();
      return httplib::Server::HandlerResponse::Handled;
    };
    if (hasControlBytes(req.path)) {
      refuse(res, 400, "the path holds control characters");
      return handled();
    }
    if (req.has_header("Content-Length") &&
        req.get_header_value<std::uint64_t>("Content-Length") > kMaxBody) {
      refuse(res, 413, fmt::format("the body is larger than {} bytes", kMaxBody));
      return handled();
    }
    if (loopbackOnly && !isLoopbackHost(hostName(req.get_header_value("Host")))) {
      refuse(res, 403, "this simulator only answers requests addressed to a loopback host name");
      return handled();
    }
    if (req.method == "POST" && !isJsonContentType(req.get_header_value("Content-Type"))) {
      refuse(res, 415, "send the body as JSON, with the header Content-Type: application/json");
      return handled();
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // Only the API's own failures carry a body already; fill in the others.
    if (!res.body.empty()) return;
    if (res.status == 413 || GuardedHttpServer::requestTooLarge()) {
      refuse(res, 413, fmt::format("the body is larger than {} bytes", kMaxBody));
    } else if (res.status == 404) {
      refuse(res, 404, fmt::format("no such page or endpoint: {} {}", req.method, req.path));
    } else {
      refuse(res, res.status, fmt::format("the request failed with status {}", res.status));
    }
  });
  s.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        logf("Simulator: the request {} {} failed inside the simulator", req.method, req.path);
        refuse(res, 500, "the simulator failed to handle the request; see its log");
      });

  s.Get("/api/snapshot", [this](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, controls_.snapshotJson());
  });
  s.Post("/api/input", [this](const httplib::Request&, httplib::Response& res,
                              const httplib::ContentReader& reader) {
    auto body = readBody(res, reader);
    if (!body) return;
    auto input = parseWatchInput(*body);
    if (!input.ok()) return refuse(res, 400, input.message());
    answerOutcome(res, controls_.input(input.value()));
  });
  s.Get("/api/phone", [this](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, controls_.phoneJson());
  });
  s.Post("/api/phone", [this](const httplib::Request&, httplib::Response& res,
                              const httplib::ContentReader& reader) {
    auto body = readBody(res, reader);
    if (!body) return;
    auto action = parsePhoneAction(*body);
    if (!action.ok()) return refuse(res, 400, action.message());
    answerOutcome(res, controls_.phoneAction(action.value()));
  });
  s.Get("/api/clock",
        [](const httplib::Request&, httplib::Response& res) { answer(res, 200, clockJson()); });
  s.Get("/api/inspector", [this](const httplib::Request&, httplib::Response& res) {
    // The kept lines are JSON texts already: joined, not parsed and written again.
    std::string body = "{\"lines\":[";
    bool first = true;
    for (const auto& line : controls_.inspector().lineTexts()) {
      if (!first) body += ',';
      first = false;
      body += line;
    }
    body += "]}";
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(body), "application/json; charset=utf-8");
  });
  s.Get("/api/lint", [this](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, controls_.inspector().findingsJson());
  });
  s.Get("/api/events", [this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<EventSubscription> subscription;
    std::shared_ptr<const PublishedSnapshot> start;
    {
      MutexLock lock(heard_->mu);
      subscription = hub_->subscribe();
      start = heard_->last;
    }
    if (!subscription) {
      return refuse(res, 503,
                    fmt::format("too many open event streams (at most {}); close a page",
                                options_.maxEventStreams));
    }
    // Subscribed first, then read: a line may come twice (pages skip it by its "seq"), never not
    // at all. The snapshot starts the stream as the server last heard it, or, before it has heard
    // one, as the simulator has it now.
    std::string first =
        StreamEvent{"snapshot", start ? start->text() : dumpJson(controls_.snapshotJson())}
            .wireText();
    for (auto& line : controls_.inspector().lineTexts()) {
      first += StreamEvent{"inspector", std::move(line)}.wireText();
    }
    SnapshotFeed feed(
        req.get_param_value("patches") == "1" ? SnapshotFeed::kPatches : SnapshotFeed::kWhole,
        std::move(start));
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream", [subscription, first = std::move(first), sentFirst = false, feed](
                                 std::size_t, httplib::DataSink& sink) mutable {
          if (!sentFirst) {
            sentFirst = true;
            return sink.write(first.data(), first.size());
          }
          const auto wireText = [&feed](const StreamEvent& event) {
            if (!event.snapshot) return event.wireText();
            const auto sent = feed.eventFor(event.snapshot);
            return sent ? sent->wireText() : std::string();
          };
          const auto commentAt = std::chrono::steady_clock::now() + kKeepAliveComment;
          while (true) {
            auto event = subscription->next(kPageCheck);
            if (subscription->closed()) return false;
            if (event) {
              // What else has come meanwhile goes in the same write: the page reads it at once.
              std::string text = wireText(*event);
              while (auto more = subscription->next(std::chrono::milliseconds(0))) {
                text += wireText(*more);
              }
              if (text.empty()) continue;
              return sink.write(text.data(), text.size());
            }
            // A page that went away ends its stream (and frees its place) now, not at the next
            // event or comment.
            if (sink.is_writable && !sink.is_writable()) return false;
            if (std::chrono::steady_clock::now() >= commentAt) {
              // A comment now and then keeps proxies and browsers from timing the stream out.
              const std::string text = ": keep-alive\n\n";
              return sink.write(text.data(), text.size());
            }
          }
        });
  });

  s.Get("/api/sizes", [](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, watchSizesJson());
  });
  // A size for every open page: each shows it and remembers it, as if chosen on the page.
  s.Post("/api/sizes", [this](const httplib::Request&, httplib::Response& res,
                              const httplib::ContentReader& reader) {
    auto body = readBody(res, reader);
    if (!body) return;
    if (Status fields = onlyFields(*body, {"size"}); !fields.ok()) {
      return refuse(res, 400, fields.message());
    }
    auto size = watchSizeNamed(body->value("size", json()));
    if (!size.ok()) return refuse(res, 400, size.message());
    logf("Simulator: show the open pages at {}", size.value().name);
    hub_->publish(StreamEvent{"size", dumpJson(watchSizeJson(size.value()))});
    answer(res, 200, json{{"size", size.value().name}, {"pages", hub_->subscriberCount()}});
  });

  recordingRoutes();
  replayRoutes();

  for (const PageFile& page : kPageFiles) {
    s.Get(page.path,
          [dir = options_.staticDir, page](const httplib::Request&, httplib::Response& res) {
            std::ifstream in(std::filesystem::path(dir) / page.file, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            if (!in)
              return refuse(res, 404, fmt::format("the page's file {} is missing", page.file));
            res.set_content(text.str(), page.type);
          });
  }
}

// The page's recording of the session, kept in memory and offered for download.
void SimulatorServer::recordingRoutes() {
  auto& s = *server_;
  s.Get("/api/recording", [this](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, controls_.recordingJson());
  });
  s.Post("/api/recording", [this](const httplib::Request&, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
    auto body = readBody(res, reader);
    if (!body) return;
    if (Status fields = onlyFields(*body, {"action"}); !fields.ok()) {
      return refuse(res, 400, fields.message());
    }
    const json action = body->value("action", json());
    CommandOutcome outcome = CommandOutcome::refused("");
    if (action == "start") {
      outcome = controls_.startRecording();
    } else if (action == "stop") {
      outcome = controls_.stopRecording();
    } else {
      return refuse(res, 400, "\"action\" must be \"start\" or \"stop\"");
    }
    if (!outcome.ok()) return refuse(res, outcome.httpStatus(), outcome.message());
    answer(res, 200, controls_.recordingJson());
  });
  s.Get("/api/recording/file", [this](const httplib::Request&, httplib::Response& res) {
    auto session = controls_.recordedSession();
    if (!session) return refuse(res, 404, "no recording has been stopped yet");
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    // The name is the simulator's own (a fixed prefix and a time), safe in the header as it is.
    res.set_header("Content-Disposition",
                   fmt::format("attachment; filename=\"{}\"", session->fileName));
    res.set_content(std::move(session->text), "application/json; charset=utf-8");
  });
}

// A scenario loaded from the page and replayed step by step. A wait holds the request's worker
// for at most its time-out, and only one step or run goes at a time.
void SimulatorServer::replayRoutes() {
  auto& s = *server_;
  s.Get("/api/replay", [this](const httplib::Request&, httplib::Response& res) {
    answer(res, 200, replay_->stateJson());
  });
  s.Post("/api/replay", [this](const httplib::Request&, httplib::Response& res,
                               const httplib::ContentReader& reader) {
    auto body = readBody(res, reader);
    if (!body) return;
    if (Status fields = onlyFields(*body, {"scenario", "text", "action"}); !fields.ok()) {
      return refuse(res, 400, fields.message());
    }
    if (body->size() != 1) {
      return refuse(res, 400, "give one of \"scenario\", \"text\" or \"action\"");
    }
    if (!body->contains("action")) {
      auto steps = scenarioOf(*body);
      if (!steps.ok()) return refuse(res, 400, steps.message());
      replay_->load(std::move(steps).value());
      return answer(res, 200, replay_->stateJson());
    }
    const json& action = (*body)["action"];
    Result<json> done = Result<json>::error("");
    if (action == "step") {
      done = replay_->step();
    } else if (action == "run") {
      done = replay_->run();
    } else if (action == "stop") {
      replay_->stop();
      done = replay_->stateJson();
    } else {
      return refuse(res, 400, "\"action\" must be \"step\", \"run\" or \"stop\"");
    }
    if (!done.ok()) return refuse(res, 409, done.message());
    answer(res, 200, done.value());
  });
}

}  // namespace kestrava::sim
