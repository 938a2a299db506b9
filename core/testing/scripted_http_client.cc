// The scripted HTTP client double.
#include "core/testing/scripted_http_client.h"

#include <optional>
#include <string>
#include <utility>

namespace kestrava {
namespace {

// withinCap turns a scripted answer (of any status) longer than the request allows into
// kTooLarge, as a real client would refuse it.
HttpResult withinCap(const HttpRequest& request, HttpResult result) {
  // The cap is inclusive: with maxBodyBytes 10, a body of 10 bytes passes and one of 11 becomes
  // kTooLarge.
  if (result.body().size() > request.maxBodyBytes) {
    return HttpResult::failure(HttpFailure::kTooLarge,
                               "GET " + request.url + ": the answer is longer than " +
                                   std::to_string(request.maxBodyBytes) + " bytes");
  }
  return result;
}

}  // namespace

ScriptedHttpClient::ScriptedHttpClient() = default;

ScriptedHttpClient::~ScriptedHttpClient() {
  std::deque<Held> held;
  {
    MutexLock lock(mu_);
    held.swap(held_);
  }
  for (auto& h : held) {
    complete(std::move(h.completion),
             HttpResult::failure(HttpFailure::kCancelled,
                                 "GET " + h.request.url + ": cancelled, the client shut down"));
  }
  // Comes after the loop, so the cancellations are already queued when the worker is told to stop.
  worker_.stop();
}

void ScriptedHttpClient::get(HttpRequest request, Completion completion) {
  std::optional<HttpResult> answer;
  {
    MutexLock lock(mu_);
    // Copied, since the request is still needed below, and recorded first, so held requests are
    // listed too.
    requests_.push_back(request);
    if (script_.empty()) {
      held_.push_back(Held{std::move(request), std::move(completion)});
      return;
    }
    // The cap is applied here because script() cannot know which request will take the answer.
    answer.emplace(withinCap(request, std::move(script_.front())));
    script_.pop_front();
  }
  complete(std::move(completion), std::move(*answer));
}

// Leaves held_ alone: a request already held stays held, and this answer waits for a later get.
void ScriptedHttpClient::script(HttpResult result) {
  MutexLock lock(mu_);
  script_.push_back(std::move(result));
}

bool ScriptedHttpClient::answerOldest(HttpResult result) {
  Held held;
  {
    MutexLock lock(mu_);
    if (held_.empty()) return false;
    // Taken out under the lock, so two threads answering at once get different requests.
    held = std::move(held_.front());
    held_.pop_front();
  }
  complete(std::move(held.completion), withinCap(held.request, std::move(result)));
  return true;
}

std::vector<HttpRequest> ScriptedHttpClient::requests() const {
  MutexLock lock(mu_);
  return requests_;
}

std::size_t ScriptedHttpClient::heldCount() const {
  MutexLock lock(mu_);
  return held_.size();
}

// A held request has nothing posted to the worker, so this does not wait for it.
void ScriptedHttpClient::waitUntilIdle() {
  worker_.waitUntilIdle();
}

void ScriptedHttpClient::complete(Completion completion, HttpResult result) {
  // Posting keeps the completion off the caller's thread; mutable lets the task move the captured
  // result out.
  worker_.post([completion = std::move(completion), result = std::move(result)]() mutable {
    runGuarded("HTTP completion", [&] { completion(std::move(result)); });
  });
}

}  // namespace kestrava
