// The page's fetch, reached through EM_JS; each answer comes back through two exported functions,
// by request id: one hands JavaScript a buffer for the body, the other ends the request.
#include "platform/web/browser_fetch.h"

#include <emscripten.h>

#include <map>
#include <string>
#include <utility>

#include "core/status.h"

namespace kestrava {
namespace {

struct Pending {
  PageFetch::Done done;
  std::string bytes;  // the body, or for a failure what the page said
};

// Page thread only.
std::map<int, Pending>& pending() {
  static auto* const requests = new std::map<int, Pending>();
  return *requests;
}

// The outcome kinds as the script below passes them.
constexpr int kAnswered = 0;
constexpr int kTooLarge = 1;
constexpr int kTimedOut = 2;

// clang-format off
EM_JS(void, kestrava_fetch_start, (int id, const char* address, double timeoutMs,
                                   double maxBytes), {
  const url = UTF8ToString(address);
  const fetches = Module["kestravaFetches"] || (Module["kestravaFetches"] = new Map());
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(function() { timedOut = true; controller.abort(); }, timeoutMs);
  fetches.set(id, controller);
  const finish = function(kind, status, bytes) {
    clearTimeout(timer);
    if (fetches.get(id) !== controller) return;  // cancelled: nobody waits for it
    fetches.delete(id);
    if (bytes.length) {
      const at = _kestrava_fetch_buffer(id, bytes.length);
      if (at) HEAPU8.set(bytes, at);
    }
    _kestrava_fetch_done(id, kind, status);
  };
  const text = function(words) { return new TextEncoder().encode(words); };
  const describe = function(e) {
    let words = String((e && e.message) || e);
    if (e && e.cause) words += ": " + String(e.cause.message || e.cause.code || e.cause);
    return words;
  };
  let answer;
  try {
    answer = fetch(url, {signal: controller.signal, redirect: "manual", cache: "no-store"});
  } catch (e) {
    answer = Promise.reject(e);  // a page without fetch, an address it refuses: still later
  }
  answer
    .then(async function(response) {
      if (response.type === "opaqueredirect") {
        finish(3, 0, text("the server answered with a redirect, which is not followed"));
        return;
      }
      const chunks = [];
      let total = 0;
      if (response.body) {
        const reader = response.body.getReader();
        for (;;) {
          const part = await reader.read();
          if (part.done) break;
          total += part.value.length;
          if (total > maxBytes) {
            finish(1, 0, new Uint8Array(0));
            controller.abort();
            return;
          }
          chunks.push(part.value);
        }
      }
      const body = new Uint8Array(total);
      let at = 0;
      for (const chunk of chunks) { body.set(chunk, at); at += chunk.length; }
      finish(0, response.status, body);
    })
    .catch(function(e) {
      if (timedOut) finish(2, 0, text("no whole answer within " + timeoutMs + " ms"));
      else finish(3, 0, text(describe(e)));
    });
});

EM_JS(void, kestrava_fetch_cancel, (int id), {
  const fetches = Module["kestravaFetches"];
  const controller = fetches && fetches.get(id);
  if (!controller) return;
  fetches.delete(id);
  controller.abort();
});
// clang-format on

class BrowserFetch final : public PageFetch {
 public:
  std::uint64_t start(FetchRequest request, Done done) override {
    const int id = nextId_++;
    pending()[id].done = std::move(done);
    kestrava_fetch_start(id, request.address.c_str(), static_cast<double>(request.timeout.count()),
                         static_cast<double>(request.maxBodyBytes));
    return static_cast<std::uint64_t>(id);
  }

  void cancel(std::uint64_t id) override {
    pending().erase(static_cast<int>(id));
    kestrava_fetch_cancel(static_cast<int>(id));
  }

 private:
  int nextId_ = 1;
};

}  // namespace

extern "C" {

// kestrava_fetch_buffer gives the script room for size bytes of request id's answer; null for a
// request nobody waits for.
EMSCRIPTEN_KEEPALIVE char* kestrava_fetch_buffer(int id, int size) {
  auto found = pending().find(id);
  if (found == pending().end() || size < 0) return nullptr;
  found->second.bytes.resize(static_cast<std::size_t>(size));
  return found->second.bytes.data();
}

// kestrava_fetch_done ends request id: called by the script from the page's top level.
EMSCRIPTEN_KEEPALIVE void kestrava_fetch_done(int id, int kind, int status) {
  auto found = pending().find(id);
  if (found == pending().end()) return;
  Pending ended = std::move(found->second);
  pending().erase(found);
  FetchOutcome outcome;
  outcome.status = status;
  switch (kind) {
    case kAnswered:
      outcome.kind = FetchOutcome::Kind::kAnswered;
      outcome.body = std::move(ended.bytes);
      break;
    case kTooLarge:
      outcome.kind = FetchOutcome::Kind::kTooLarge;
      break;
    case kTimedOut:
      outcome.kind = FetchOutcome::Kind::kTimedOut;
      outcome.detail = std::move(ended.bytes);
      break;
    default:
      outcome.kind = FetchOutcome::Kind::kFailed;
      outcome.detail = std::move(ended.bytes);
      break;
  }
  runGuarded("fetch completion", [&] { ended.done(std::move(outcome)); });
}

}  // extern "C"

std::shared_ptr<PageFetch> browserFetch() {
  static const auto* const fetch = new std::shared_ptr<PageFetch>(std::make_shared<BrowserFetch>());
  return *fetch;
}

}  // namespace kestrava
