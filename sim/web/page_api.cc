// The API's answers and the stream's events for the page's script.
#include "sim/web/page_api.h"

#include <utility>
#include <vector>

#include "core/json_text.h"

namespace kestrava::sim {

PageApi::PageApi(PageSimulator& simulator)
    : simulator_(simulator),
      replay_(simulator),
      router_(simulator, replay_, *this),
      self_(std::make_shared<PageApi*>(this)) {
  snapshotObserver_ = simulator_.addSnapshotObserver(
      [this](const std::string& snapshotText) { tell("snapshot", snapshotText); });
  inspectorObserver_ = simulator_.inspector().addObserver(
      [this](const std::string& line) { tell("inspector", line); });
}

PageApi::~PageApi() {
  self_.reset();
  simulator_.inspector().removeObserver(inspectorObserver_);
  simulator_.removeSnapshotObserver(snapshotObserver_);
}

void PageApi::call(const std::string& method, const std::string& path,
                   const std::optional<std::string>& bodyText, Answer answer) {
  ApiRequest request;
  request.method = method;
  const auto query = path.find('?');
  request.path = path.substr(0, query);
  if (query != std::string::npos) request.query = path.substr(query + 1);
  if (bodyText) {
    // The page's script sends JSON, as the server's page does.
    request.contentType = "application/json";
    request.body = *bodyText;
  }
  router_.handleThen(request, [answer = std::move(answer)](ApiResponse response) {
    answer(response.status, response.body);
  });
}

std::uint64_t PageApi::subscribe(Events events) {
  const std::uint64_t id = nextSubscriber_++;
  subscribers_.emplace(id, Subscriber{std::move(events)});
  simulator_.mainQueue()->post([weak = std::weak_ptr(self_), id] {
    const auto self = weak.lock();
    if (!self) return;
    PageApi& api = **self;
    auto subscriber = api.subscribers_.find(id);
    if (subscriber == api.subscribers_.end()) return;
    // From here on it hears what comes; what came before is in the start.
    subscriber->second.started = true;
    // The start of a stream, as the server's: the whole watch, then the kept lines.
    std::vector<std::pair<std::string_view, std::string>> first;
    first.emplace_back("open", "null");
    first.emplace_back("snapshot", dumpJson(api.simulator_.snapshotJson()));
    for (auto& line : api.simulator_.inspector().lineTexts()) {
      first.emplace_back("inspector", std::move(line));
    }
    for (const auto& [type, value] : first) {
      auto it = api.subscribers_.find(id);
      if (it == api.subscribers_.end()) return;
      Events hear = it->second.events;  // a copy: it may unsubscribe while it runs
      hear(type, value);
    }
  });
  return id;
}

void PageApi::unsubscribe(std::uint64_t id) {
  subscribers_.erase(id);
}

std::size_t PageApi::showSize(const nlohmann::json& size) {
  std::size_t told = 0;
  for (const auto& [id, subscriber] : subscribers_) told += subscriber.started ? 1 : 0;
  tell("size", dumpJson(size));
  return told;
}

void PageApi::tell(std::string_view type, const std::string& valueText) {
  // Copied first: a subscriber may subscribe or unsubscribe while it hears.
  std::vector<std::pair<std::uint64_t, Events>> now;
  for (const auto& [id, subscriber] : subscribers_) {
    if (subscriber.started) now.emplace_back(id, subscriber.events);
  }
  for (const auto& [id, events] : now) {
    if (subscribers_.contains(id)) events(type, valueText);
  }
}

}  // namespace kestrava::sim
