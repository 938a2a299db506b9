// The page's geocoder stand-in behind the HTTP-client seam.
#include "sim/web/page_geocoder_client.h"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava::sim {
namespace {

constexpr std::string_view kGeocodePath = "geocode/json";

std::string parameter(const HttpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.query) {
    if (key == name) return value;
  }
  return {};
}

}  // namespace

// Owned by the client and only weakly held by the tasks. places and expectedKey are set before any
// request is posted and not changed later, so they are read without mu.
struct PageGeocoderClient::State {
  std::vector<GeocoderPlace> places;
  std::string expectedKey;
  Mutex mu;
  std::uint64_t nextId GUARDED_BY(mu) = 1;
  // The stand-in's requests not yet answered: taken by their task, or cancelled at the end.
  std::map<std::uint64_t, Completion> pending GUARDED_BY(mu);

  Completion take(std::uint64_t id) EXCLUDES(mu) {
    MutexLock lock(mu);
    auto it = pending.find(id);
    // An empty Completion tells the task that the destructor has already claimed this request.
    if (it == pending.end()) return nullptr;
    Completion completion = std::move(it->second);
    pending.erase(it);
    return completion;
  }
};

PageGeocoderClient::PageGeocoderClient(std::vector<GeocoderPlace> places, std::string expectedKey,
                                       std::shared_ptr<TaskRunner> completions,
                                       std::shared_ptr<HttpClient> next)
    : state_(std::make_shared<State>()),
      completions_(std::move(completions)),
      next_(std::move(next)) {
  state_->places = std::move(places);
  state_->expectedKey = std::move(expectedKey);
}

PageGeocoderClient::~PageGeocoderClient() {
  std::map<std::uint64_t, Completion> cancelled;
  {
    MutexLock lock(state_->mu);
    // Swapped out under the lock but run after it is released, so no completion runs while mu is
    // held.
    cancelled.swap(state_->pending);
  }
  for (auto& [id, completion] : cancelled) {
    completion(HttpResult::failure(
        HttpFailure::kCancelled,
        fmt::format("{}{}: the client shut down", kStandInAddress, kGeocodePath)));
  }
}

void PageGeocoderClient::get(HttpRequest request, Completion completion) {
  const std::string_view url = request.url;
  // Overwrites the value of a "key" parameter already in the query; none is added when it is
  // absent.
  if (service_ && url.starts_with(service_->address)) {
    for (auto& [name, value] : request.query) {
      if (name == "key") value = service_->key;
    }
  }
  if (!url.starts_with(kStandInAddress)) {
    if (next_) {
      next_->get(std::move(request), std::move(completion));
      return;
    }
    // Posted so that this failure also arrives through the runner; the task captures only the URL
    // and the completion, so it doesn't need the client.
    completions_->post([url = request.url, completion = std::move(completion)] {
      completion(HttpResult::failure(HttpFailure::kTransport,
                                     fmt::format("{}: the page has no way to reach it", url)));
    });
    return;
  }
  std::uint64_t id = 0;
  {
    MutexLock lock(state_->mu);
    id = state_->nextId++;
    state_->pending.emplace(id, std::move(completion));
  }
  completions_->post([weak = std::weak_ptr(state_), id, request = std::move(request)] {
    const auto state = weak.lock();
    if (!state) return;
    Completion done = state->take(id);
    if (!done) return;
    // The prefix check in get keeps this offset within the URL. The rest must match exactly:
    // "geocode/json/" gets the 404.
    if (request.url.substr(std::string_view(kStandInAddress).size()) != kGeocodePath) {
      done(HttpResult::fromAnswer(request, 404, "{\"status\": \"NOT_FOUND\"}"));
      return;
    }
    std::string body = geocoderAnswerText(state->places, state->expectedKey,
                                          parameter(request, "address"), parameter(request, "key"));
    // The limit is inclusive: with maxBodyBytes 100, a body of 100 bytes passes and 101 fails.
    if (body.size() > request.maxBodyBytes) {
      done(HttpResult::failure(HttpFailure::kTooLarge,
                               fmt::format("{}: the answer is larger than {} bytes", request.url,
                                           request.maxBodyBytes)));
      return;
    }
    done(HttpResult::fromAnswer(request, 200, std::move(body)));
  });
}

}  // namespace kestrava::sim
