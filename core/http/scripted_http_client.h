// ScriptedHttpClient: the HttpClient test double. A test scripts the answers (or answers held
// requests itself) and reads the requests as they were made.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "core/http/http_client.h"
#include "core/serial_task_runner.h"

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

  void get(HttpRequest request, Completion completion) override;

  // script queues an answer for the next request that arrives; answers are taken in order. A
  // request that finds none scripted is held until answerOldest.
  void script(HttpResult result);
  // answerOldest answers the oldest held request; false when none is held.
  bool answerOldest(HttpResult result);

  // requests lists every request received so far, in order.
  std::vector<HttpRequest> requests() const;
  std::size_t heldCount() const;
  // waitUntilIdle returns once every completion already due has run.
  void waitUntilIdle();

 private:
  struct Held {
    HttpRequest request;
    Completion completion;
  };
  void complete(Completion completion, HttpResult result);

  mutable std::mutex mu_;
  std::deque<HttpResult> script_;
  std::deque<Held> held_;
  std::vector<HttpRequest> requests_;
  SerialTaskRunner worker_{"http"};
};

}  // namespace kestrava
