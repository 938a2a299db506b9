// ScriptedHttpClient: the HttpClient test double. A test scripts the answers (or answers held
// requests itself) and reads the requests as they were made.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "core/http/http_client.h"
#include "core/mutex.h"
#include "core/serial_task_runner.h"
#include "core/thread_annotations.h"

namespace kestrava {

// Completions run on the double's own worker thread, in the order the answers were given.
//
//   auto http = std::make_shared<ScriptedHttpClient>();
//   http->script(HttpResponse{200, R"({"results": []})"});
//   ... the code under test calls http->get(...) ...
//   http->waitUntilIdle();
class ScriptedHttpClient final : public HttpClient {
 public:
  ScriptedHttpClient();
  // Completes the held requests with kCancelled and waits for every completion.
  ~ScriptedHttpClient() override;

  void get(HttpRequest request, Completion completion) override EXCLUDES(mu_);

  // script queues an answer for the next request that arrives; answers are taken in order. A
  // request that finds none scripted is held until answerOldest.
  void script(HttpResult result) EXCLUDES(mu_);
  // answerOldest answers the oldest held request; false when none is held.
  bool answerOldest(HttpResult result) EXCLUDES(mu_);

  // requests lists every request received so far, in order.
  std::vector<HttpRequest> requests() const EXCLUDES(mu_);
  std::size_t heldCount() const EXCLUDES(mu_);
  // waitUntilIdle returns once every completion already due has run.
  void waitUntilIdle();

 private:
  struct Held {
    HttpRequest request;
    Completion completion;
  };
  void complete(Completion completion, HttpResult result);

  mutable Mutex mu_;
  std::deque<HttpResult> script_ GUARDED_BY(mu_);
  std::deque<Held> held_ GUARDED_BY(mu_);
  std::vector<HttpRequest> requests_ GUARDED_BY(mu_);
  SerialTaskRunner worker_{"http"};
};

}  // namespace kestrava
