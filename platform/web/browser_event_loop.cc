// The browser's event loop behind PageEventLoop: the page's timers for a wake-up after a delay,
// and a message to the page itself (setImmediate under node) for one at once.
#include "platform/web/browser_event_loop.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>

#include <cmath>
#include <memory>
#include <utility>

namespace kestrava {
namespace {

using Callback = PageEventLoop::Callback;

void callAndRelease(void* data) {
  std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
  (*callback)();
}

// kestrava_wake_soon has kestrava_page_wake(data) called from the page's top level as soon as
// the page has had its turn. Not setTimeout(0): a browser makes a timer set from a timer wait at
// least 4 ms once five are nested, and every hop between the page's runners (a tap, the phone's
// delivery, its answer) would pay that. A message posted to the page's own port is not held back.
// clang-format off
EM_JS(void, kestrava_wake_soon, (void* data), {
  if (!Module["kestravaWakeSoon"]) {
    if (typeof setImmediate === "function") {
      Module["kestravaWakeSoon"] = function(run) { setImmediate(run); };
    } else {
      const channel = new MessageChannel();
      const waiting = [];
      channel.port1.onmessage = function() { const run = waiting.shift(); if (run) run(); };
      Module["kestravaWakeSoon"] = function(run) {
        waiting.push(run);
        channel.port2.postMessage(0);
      };
    }
  }
  Module["kestravaWakeSoon"](function() { _kestrava_page_wake(data); });
});
// clang-format on

class BrowserEventLoop final : public PageEventLoop {
 public:
  void schedule(Clock::duration delay, Callback callback) override {
    auto* data = new Callback(std::move(callback));
    if (delay <= Clock::duration::zero()) {
      kestrava_wake_soon(data);
      return;
    }
    // Whole milliseconds, rounded up, so that a wake-up never comes before its due time.
    const double milliseconds = std::ceil(std::chrono::duration<double, std::milli>(delay).count());
    emscripten_set_timeout(&callAndRelease, milliseconds, data);
  }

  Clock::time_point now() const override { return Clock::now(); }
};

}  // namespace

PageEventLoop& browserEventLoop() {
  static auto* const loop = new BrowserEventLoop();
  return *loop;
}

}  // namespace kestrava

extern "C" {

// kestrava_page_wake runs a wake-up kestrava_wake_soon asked for: called by the script from the
// page's top level.
EMSCRIPTEN_KEEPALIVE void kestrava_page_wake(void* data) {
  kestrava::callAndRelease(data);
}

}  // extern "C"
