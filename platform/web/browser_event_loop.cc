// The browser's event loop behind PageEventLoop: emscripten_set_timeout, the page's setTimeout.
#include "platform/web/browser_event_loop.h"

#include <emscripten/eventloop.h>

#include <cmath>
#include <utility>

namespace kestrava {
namespace {

class BrowserEventLoop final : public PageEventLoop {
 public:
  void schedule(Clock::duration delay, Callback callback) override {
    // Whole milliseconds, rounded up, so that a wake-up never comes before its due time.
    const double milliseconds = std::ceil(std::chrono::duration<double, std::milli>(delay).count());
    emscripten_set_timeout(&BrowserEventLoop::call, milliseconds,
                           new Callback(std::move(callback)));
  }

  Clock::time_point now() const override { return Clock::now(); }

 private:
  static void call(void* data) {
    std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
    (*callback)();
  }
};

}  // namespace

PageEventLoop& browserEventLoop() {
  static auto* const loop = new BrowserEventLoop();
  return *loop;
}

}  // namespace kestrava
