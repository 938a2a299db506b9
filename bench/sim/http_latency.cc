// How long a click on the simulator page takes: against a running kestrava-sim, alternately a
// kept-alive GET /api/snapshot and an input posted on a kept-alive connection whose snapshot is
// timed until it arrives on an open /api/events stream. Prints one JSON object per repetition
// with the samples of each kind and the percentiles of both, in microseconds.
//
//   sim_http_latency --port 8080 --samples 1000 --repetitions 5
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// EventStream reads /api/events on a socket of its own and notes when each "snapshot" event has
// arrived whole.
class EventStream {
 public:
  explicit EventStream(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      return;
    }
    const std::string request =
        "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nAccept: text/event-stream\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return;
    }
    connected_ = true;
    reader_ = std::thread([this] { read(); });
  }
  ~EventStream() {
    ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return connected_; }

  // count is the number of snapshot events that have arrived.
  std::size_t count() {
    std::lock_guard lock(mu_);
    return arrivals_.size();
  }

  // waitBeyond waits until more than seen snapshot events have arrived and returns when the first
  // of them did, or nothing after the time-out.
  std::optional<Clock::time_point> waitBeyond(std::size_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, timeout, [&] { return arrivals_.size() > seen || closed_; }) ||
        arrivals_.size() <= seen) {
      return std::nullopt;
    }
    return arrivals_[seen];
  }

  // waitQuiet waits until no snapshot event has come for quiet (what an input sets off later,
  // such as the phone's answer, must not count for the next one).
  void waitQuiet(std::chrono::milliseconds quiet) {
    std::unique_lock lock(mu_);
    while (!closed_) {
      const std::size_t before = arrivals_.size();
      if (!changed_.wait_for(lock, quiet, [&] { return arrivals_.size() != before || closed_; })) {
        return;
      }
    }
  }

 private:
  void read() {
    std::string pending;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      const Clock::time_point now = Clock::now();
      pending.append(buffer, static_cast<std::size_t>(n));
      // An event ends with a blank line; the chunk framing around it does not matter here.
      std::size_t end;
      while ((end = pending.find("\n\n")) != std::string::npos) {
        const bool snapshot = pending.compare(0, 15, "event: snapshot") == 0 ||
                              pending.find("\nevent: snapshot") < end;
        pending.erase(0, end + 2);
        if (snapshot) {
          std::lock_guard lock(mu_);
          arrivals_.push_back(now);
          changed_.notify_all();
        }
      }
    }
    std::lock_guard lock(mu_);
    closed_ = true;
    changed_.notify_all();
  }

  const int fd_;
  bool connected_ = false;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> arrivals_;
  bool closed_ = false;
};

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

// keptAliveClient talks on one connection and, as browsers do, sends without delay.
std::unique_ptr<httplib::Client> keptAliveClient(int port) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);
  client->set_read_timeout(5, 0);
  return client;
}

bool post(httplib::Client& client, const json& body, std::string& failure) {
  const auto res = client.Post("/api/input", body.dump(), "application/json");
  if (!res || res->status != 200) {
    failure =
        "POST /api/input " + body.dump() + " answered " +
        (res ? std::to_string(res->status) + " " + res->body : httplib::to_string(res.error()));
    return false;
  }
  return true;
}

// activeScreen is the identifier of the screen in view, or "" while none is.
std::string activeScreen(const json& snapshot) {
  const json& active = snapshot.at("active");
  if (!active.is_number_integer()) return "";
  return snapshot.at("stack").at(active.get<std::size_t>()).at("identifier").get<std::string>();
}

// tableRows is the number of rows of the active screen's table name.
std::size_t tableRows(const json& snapshot, std::string_view name) {
  const json& active = snapshot.at("active");
  if (!active.is_number_integer()) return 0;
  for (const json& object : snapshot.at("stack").at(active.get<std::size_t>()).at("objects")) {
    if (object.at("name") == name) return object.value("rows", json::array()).size();
  }
  return 0;
}

// waitForScreen reads the snapshot until holds is true of it and returns the screen then in view,
// or "" after ten seconds.
template <typename Holds>
std::string waitForScreen(httplib::Client& client, Holds holds) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    const auto res = client.Get("/api/snapshot");
    if (res && res->status == 200) {
      const json snapshot = json::parse(res->body, nullptr, false);
      // Until the watch has drawn its first snapshot the answer is null.
      if (snapshot.is_object() && holds(snapshot)) return activeScreen(snapshot);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Times the simulator's HTTP answers against a running kestrava-sim"};
  int port = 8080;
  int samples = 1000;
  int repetitions = 5;
  app.add_option("--port", port, "the simulator's port");
  app.add_option("--samples", samples, "samples of each kind per repetition")
      ->check(CLI::Range(10, 100000));
  app.add_option("--repetitions", repetitions, "repetitions")->check(CLI::Range(1, 1000));
  CLI11_PARSE(app, argc, argv);

  EventStream events(port);
  if (!events.connected()) {
    std::fprintf(stderr, "cannot open the event stream on 127.0.0.1:%d\n", port);
    return 1;
  }
  // The stream starts with the current snapshot.
  if (!events.waitBeyond(0, std::chrono::seconds(5))) {
    std::fprintf(stderr, "the event stream sent no snapshot\n");
    return 1;
  }
  auto reads = keptAliveClient(port);
  auto inputs = keptAliveClient(port);
  std::string failure;

  // From the menu into the list of assigned orders; then each sample opens the first order and
  // goes back, both drawn by the watch without asking the phone. Start-up shows the home screen
  // and then opens the menu by itself; a watch that stays home opens it from there.
  const auto onMenu = [](const json& s) { return activeScreen(s) == "Kestrava"; };
  if (waitForScreen(*reads, onMenu).empty() &&
      (!post(*inputs, {{"type", "tapButton"}, {"button", "Menubutton"}}, failure) ||
       waitForScreen(*reads, onMenu).empty())) {
    std::fprintf(stderr, "the menu did not open: %s\n", failure.c_str());
    return 1;
  }
  if (!post(*inputs, {{"type", "tapButton"}, {"button", "menubutton3"}}, failure) ||
      waitForScreen(*reads, [](const json& s) {
        return activeScreen(s) == "AssignedOrders" && tableRows(s, "OrderTable") > 0;
      }).empty()) {
    std::fprintf(stderr, "the assigned orders did not show: %s\n", failure.c_str());
    return 1;
  }
  events.waitQuiet(std::chrono::milliseconds(200));
  const json cycle[] = {{{"type", "tapRow"}, {"table", "OrderTable"}, {"row", 0}},
                        {{"type", "back"}}};

  std::size_t posted = 0;
  for (int r = 0; r < repetitions; ++r) {
    std::vector<double> snapshot;
    std::vector<double> event;
    for (int i = 0; i < samples; ++i) {
      const Clock::time_point readStart = Clock::now();
      const auto res = reads->Get("/api/snapshot");
      if (!res || res->status != 200) {
        std::fprintf(stderr, "GET /api/snapshot failed\n");
        return 1;
      }
      snapshot.push_back(micros(Clock::now() - readStart));

      const std::size_t seen = events.count();
      const Clock::time_point inputStart = Clock::now();
      const json& input = cycle[posted++ % 2];
      if (!post(*inputs, input, failure)) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
      }
      const auto arrived = events.waitBeyond(seen, std::chrono::seconds(5));
      if (!arrived) {
        std::fprintf(stderr, "no snapshot event came after %s\n", input.dump().c_str());
        return 1;
      }
      event.push_back(micros(*arrived - inputStart));
      events.waitQuiet(std::chrono::milliseconds(5));
    }
    const json row{{"samples", samples},
                   {"snapshot_p50_us", percentile(snapshot, 0.5)},
                   {"snapshot_p99_us", percentile(snapshot, 0.99)},
                   {"event_p50_us", percentile(event, 0.5)},
                   {"event_p99_us", percentile(event, 0.99)}};
    std::printf("%s\n", row.dump().c_str());
    std::fflush(stdout);
  }
  return 0;
}
