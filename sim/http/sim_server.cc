// The simulator's API carried over cpp-httplib, with the checks only HTTP needs, the event streams
// and the page's files.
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

namespace kestrava::sim {
namespace {

using nlohmann::json;

constexpr auto kKeepAliveComment = std::chrono::seconds(10);
// How often a stream with nothing to send checks that its page is still there: a closed page
// frees its stream within this time, not at the next write.
constexpr auto kPageCheck = std::chrono::milliseconds(250);

// write puts the router's answer into cpp-httplib's.
void write(httplib::Response& res, const ApiResponse& answer) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  res.set_content(answer.body, answer.contentType);
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  write(res, ApiResponse::error(status, why));
}

// apiRequest is req as the router takes it; a HEAD is answered as a GET, without its body.
ApiRequest apiRequest(const httplib::Request& req, std::string body) {
  const auto query = req.target.find('?');
  return ApiRequest{
      .method = req.method == "HEAD" ? "GET" : req.method,
      .path = req.path,
      .query = query == std::string::npos ? "" : req.target.substr(query + 1),
      .contentType = req.get_header_value("Content-Type"),
      .body = std::move(body),
  };
}

// The host name of a Host header, without the port ("[::1]:8080" gives "::1").
std::string hostName(const std::string& header) {
  if (!header.empty() && header.front() == '[') {
    const auto end = header.find(']');
    return end == std::string::npos ? header : header.substr(1, end - 1);
  }
  return header.substr(0, header.find(':'));
}

// The page's files: nothing else under its folder is served. The script is ES modules of one
// concern each, app.js the first (docs/simulator.md, "The page's modules").
struct PageFile {
  const char* path;
  const char* file;
  const char* type;
};
constexpr const char* kScript = "text/javascript; charset=utf-8";
constexpr PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/style.css", "style.css", "text/css; charset=utf-8"},
    {"/app.js", "app.js", kScript},
    {"/page.js", "page.js", kScript},
    {"/transport.js", "transport.js", kScript},
    {"/server_transport.js", "server_transport.js", kScript},
    {"/page_transport.js", "page_transport.js", kScript},
    {"/api.js", "api.js", kScript},
    {"/capabilities.js", "capabilities.js", kScript},
    {"/dom.js", "dom.js", kScript},
    {"/json_patch.js", "json_patch.js", kScript},
    {"/watch_view.js", "watch_view.js", kScript},
    {"/watch_map.js", "watch_map.js", kScript},
    {"/watch_size.js", "watch_size.js", kScript},
    {"/watch_stream.js", "watch_stream.js", kScript},
    {"/phone_panel.js", "phone_panel.js", kScript},
    {"/inspector.js", "inspector.js", kScript},
    {"/link_activity.js", "link_activity.js", kScript},
    {"/link_strip.js", "link_strip.js", kScript},
    {"/session.js", "session.js", kScript},
};

// The open pages are the event streams: a size goes to each as a "size" event.
class StreamedPages final : public OpenPages {
 public:
  explicit StreamedPages(std::shared_ptr<EventHub> hub) : hub_(std::move(hub)) {}
  std::size_t showSize(const json& size) override {
    hub_->publish(StreamEvent{"size", dumpJson(size)});
    return hub_->subscriberCount();
  }

 private:
  const std::shared_ptr<EventHub> hub_;
};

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
      pages_(std::make_unique<StreamedPages>(hub_)),
      router_(controls, *replay_, *pages_),
      server_(std::make_unique<GuardedHttpServer>(ConnectionLimits{
          .workers = options_.maxEventStreams + options_.requestWorkers,
          .headerDeadline = options_.headerDeadline,
          .bodyDeadline = options_.bodyDeadline,
          .keepAliveIdle = options_.keepAliveIdle,
          // The longest body a route takes, with room for a chunked body's framing.
          .maxBodyBytes = ApiRouter::kMaxAnyBody + (64 << 10),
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
  server_->set_payload_max_length(ApiRouter::kMaxAnyBody);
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

  // Checks before the body is read: the Host (only HTTP has one), then the router's.
  const bool loopbackOnly = !options_.allowRemote;
  s.set_pre_routing_handler([loopbackOnly](const httplib::Request& req, httplib::Response& res) {
    const auto handled = [&](const ApiResponse& answer) {
      if (GuardedHttpServer::carriesBody(req)) GuardedHttpServer::closeAfterThisResponse();
      write(res, answer);
      return httplib::Server::HandlerResponse::Handled;
    };
    if (loopbackOnly && !isLoopbackHost(hostName(req.get_header_value("Host")))) {
      return handled(ApiResponse::error(
          403, "this simulator only answers requests addressed to a loopback host name"));
    }
    const std::uint64_t announced = req.has_header("Content-Length")
                                        ? req.get_header_value<std::uint64_t>("Content-Length")
                                        : 0;
    if (auto refused = ApiRouter::refuseBeforeBody(apiRequest(req, ""), announced)) {
      return handled(*refused);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // Only the API's own failures carry a body already; fill in the others.
    if (!res.body.empty()) return;
    if (res.status == 413 || GuardedHttpServer::requestTooLarge()) {
      write(res, ApiRouter::bodyTooLarge(req.method, req.path));
    } else if (res.status == 404) {
      write(res, ApiRouter::noSuchEndpoint(req.method, req.path));
    } else {
      refuse(res, res.status, fmt::format("the request failed with status {}", res.status));
    }
  });
  s.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        logf("Simulator: the request {} {} failed inside the simulator", req.method, req.path);
        refuse(res, 500, "the simulator failed to handle the request; see its log");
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

  // Everything else is the router's. A POST's body is read here, so that one past the router's
  // limit is refused as it arrives rather than taken whole.
  s.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) {
    std::string body;
    bool tooLarge = false;
    const std::size_t most = ApiRouter::maxBodyFor(req.method, req.path);
    const bool read = reader([&](const char* data, std::size_t size) {
      if (body.size() + size > most) {
        tooLarge = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    if (!read) {
      // The rest of the body is still on the connection.
      GuardedHttpServer::closeAfterThisResponse();
      if (tooLarge || GuardedHttpServer::requestTooLarge())
        return write(res, ApiRouter::bodyTooLarge(req.method, req.path));
      return refuse(res, 400, "the body did not arrive whole");
    }
    write(res, router_.handle(apiRequest(req, std::move(body))));
  });
  const httplib::Server::Handler toRouter = [this](const httplib::Request& req,
                                                   httplib::Response& res) {
    write(res, router_.handle(apiRequest(req, req.body)));
  };
  s.Get(".*", toRouter);
  s.Put(".*", toRouter);
  s.Patch(".*", toRouter);
  s.Delete(".*", toRouter);
  s.Options(".*", toRouter);
}

}  // namespace kestrava::sim
