// SimulatorServer: the simulator's HTTP side on cpp-httplib: the page's files, the JSON API (its
// router's answers carried over HTTP) and the server-sent event stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/mutex.h"
#include "core/status.h"
#include "core/thread_annotations.h"
#include "sim/http/api_router.h"
#include "sim/http/event_hub.h"
#include "sim/http/published_snapshot.h"
#include "sim/scenario/scenario_replay.h"
#include "sim/scenario/sim_controls.h"

namespace kestrava::sim {

struct ServerOptions {
  // The address to listen on. Anything but a loopback address needs allowRemote: the API drives
  // the watch and the phone and has no login.
  std::string host = "127.0.0.1";
  int port = 8080;  // 0 picks a free port
  bool allowRemote = false;
  // The page's files (index.html, style.css and the script's modules, app.js first: the list is
  // kPageFiles in sim_server.cc); only these are served.
  std::string staticDir;
  // Each open event stream holds a worker for as long as it is open; requests have workers of
  // their own besides. Idle and half-sent connections hold none (see GuardedHttpServer).
  std::size_t maxEventStreams = 8;
  std::size_t requestWorkers = 8;
  // Deadlines for a request's headers and body and for an idle kept-alive connection.
  std::chrono::milliseconds headerDeadline{5000};
  std::chrono::milliseconds bodyDeadline{10000};
  std::chrono::milliseconds keepAliveIdle{5000};
};

// isLoopbackHost is true for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const std::string& host);

// The server answers the API (ApiRouter, docs/simulator.md) and, besides it, GET /api/events:
// server-sent events "snapshot" (or "patch", with ?patches=1), "inspector" and "size". While bound
// to loopback only loopback Host names are served (so that a rebound DNS name cannot reach the
// API); a request's headers and body have deadlines (GuardedHttpServer), and a body announced or
// sent past its route's limit (ApiRouter::maxBodyFor) is refused without reading the rest.
class GuardedHttpServer;

class SimulatorServer {
 public:
  SimulatorServer(SimulatorControls& controls, ServerOptions options);
  ~SimulatorServer();
  SimulatorServer(const SimulatorServer&) = delete;
  SimulatorServer& operator=(const SimulatorServer&) = delete;

  // start binds and serves on a thread of its own; a failure says why it cannot (address not
  // allowed, port taken, static folder missing).
  Status start();
  // port is the bound port once started.
  int port() const { return port_; }
  // stop ends every event stream, stops serving and waits for the server's threads.
  void stop();

  std::size_t openEventStreams() const { return hub_->subscriberCount(); }

 private:
  void routes();

  SimulatorControls& controls_;
  const ServerOptions options_;
  const std::shared_ptr<EventHub> hub_;
  // The last snapshot heard, to link the next one to it. A stream starts under mu, and a snapshot
  // is linked and published under it, so that a new stream has each snapshot once: in its start
  // or as an event.
  struct Heard {
    Mutex mu;
    std::shared_ptr<const PublishedSnapshot> last GUARDED_BY(mu);
  };
  const std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
  const std::unique_ptr<ScenarioReplay> replay_;
  const std::unique_ptr<OpenPages> pages_;  // the open event streams
  ApiRouter router_;
  std::unique_ptr<GuardedHttpServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::uint64_t inspectorObserver_ = 0;
  std::uint64_t snapshotObserver_ = 0;
  bool started_ = false;
};

}  // namespace kestrava::sim
