// The watch module's start and its exported surface: the page's script calls these few functions
// with JSON text and numbers (watch_module.js wraps them once as window.kestrava), and hears
// answers and events back through two calls into the script.
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <memory>
#include <optional>
#include <string>

#include "core/log.h"
#include "platform/web/browser_console.h"
#include "platform/web/browser_event_loop.h"
#include "platform/web/browser_fetch.h"
#include "platform/web/page_http_client.h"
#include "sim/stand_ins/watch_texts.h"
#include "sim/web/page_api.h"
#include "sim/web/page_simulator.h"

namespace {

// Where the module's embedded files are (emscripten --embed-file, see CMakeLists.txt).
constexpr const char* kDemoData = "/kestrava/demo_data.json";
constexpr const char* kLayout = "/kestrava/resources/interface_layout.json";

// clang-format off
EM_JS(void, kestrava_started, (int ok, const char* message), {
  Module.kestravaStarted(ok !== 0, UTF8ToString(message));
});
EM_JS(void, kestrava_answered, (int request, int status, const char* body), {
  Module.kestravaAnswered(request, status, UTF8ToString(body));
});
EM_JS(void, kestrava_event, (int subscriber, const char* type, const char* value), {
  Module.kestravaEvent(subscriber, UTF8ToString(type), UTF8ToString(value));
});
// clang-format on

struct Watch {
  std::unique_ptr<kestrava::sim::PageSimulator> simulator;
  std::unique_ptr<kestrava::sim::PageApi> api;
};

// The page's one watch, for as long as the page lives.
Watch& watch() {
  static auto* const running = new Watch();
  return *running;
}

}  // namespace

extern "C" {

// kestrava_api starts one request of the API; its answer comes through kestrava_answered with
// the same number. body is null for a request without one.
EMSCRIPTEN_KEEPALIVE void kestrava_api(int request, const char* method, const char* path,
                                       const char* body) {
  if (!watch().api) {
    kestrava_answered(request, 503, R"({"error":"the watch did not start; see the console"})");
    return;
  }
  watch().api->call(method, path, body ? std::optional<std::string>(body) : std::nullopt,
                    [request](int status, const std::string& text) {
                      kestrava_answered(request, status, text.c_str());
                    });
}

// kestrava_subscribe opens a stream whose events come through kestrava_event with its number;
// false when the watch did not start.
EMSCRIPTEN_KEEPALIVE int kestrava_subscribe() {
  if (!watch().api) return 0;
  // Its events begin in a task after subscribe returns, by which time the number is known. Ids
  // stay far below 2^31 for a page's life.
  auto number = std::make_shared<int>(0);
  *number = static_cast<int>(
      watch().api->subscribe([number](std::string_view type, const std::string& value) {
        kestrava_event(*number, std::string(type).c_str(), value.c_str());
      }));
  return *number;
}

EMSCRIPTEN_KEEPALIVE void kestrava_unsubscribe(int subscriber) {
  if (watch().api) watch().api->unsubscribe(static_cast<std::uint64_t>(subscriber));
}

}  // extern "C"

// main starts the watch from the page's own code (the main thread there) and returns; the page's
// event loop runs everything after.
int main() {
  using namespace kestrava;
  using namespace kestrava::sim;
  PageEventLoop& loop = browserEventLoop();
  PageSimulatorOptions options;
  options.dataPath = kDemoData;
  options.layoutPath = kLayout;
  options.pageHttpClient = makePageHttpClient(loop, browserFetch());
  options.texts = makePlatformWatchTexts();
  options.echoLog = browserConsoleLogSink();
  auto created = PageSimulator::create(loop, std::move(options));
  if (!created.ok()) {
    logf("Simulator: the watch did not start: {}", created.message());
    kestrava_started(0, created.message().c_str());
    return 0;
  }
  watch().simulator = std::move(created).value();
  watch().api = std::make_unique<PageApi>(*watch().simulator);
  kestrava_started(1, "");
  return 0;
}
