// PageApi: the simulator's API and event stream for the page's script: the router's answers to
// the server's paths and bodies, and the stream's events, without HTTP.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sim/http/api_router.h"
#include "sim/web/page_replay.h"
#include "sim/web/page_simulator.h"

namespace kestrava::sim {

// One per page, beside its PageSimulator (which it must not outlive). Page thread only.
//
//   PageApi api(simulator);
//   api.call("POST", "/api/input", R"({"type": "back"})",
//            [](int status, const std::string& json) { ... });
//   auto id = api.subscribe([](std::string_view type, const std::string& value) { ... });
class PageApi final : public OpenPages {
 public:
  explicit PageApi(PageSimulator& simulator);
  ~PageApi() override;
  PageApi(const PageApi&) = delete;
  PageApi& operator=(const PageApi&) = delete;

  // call answers one request as the server's /api/* would: the same status and JSON body (the
  // router's). path may carry a query after "?"; bodyText is the body as JSON text, none for a
  // request without one (a POST without one is refused as on the server). answer runs once: at
  // once, or for the replay's step and run when the step ends.
  using Answer = std::function<void(int status, const std::string& bodyText)>;
  void call(const std::string& method, const std::string& path,
            const std::optional<std::string>& bodyText, Answer answer);

  // subscribe gives events the server's stream sends, each a type and its value as JSON text:
  // in a task after it returns "open" (value "null"), the whole watch as "snapshot" and the kept
  // inspector lines as "inspector"; then every snapshot, inspector line and "size" as they come.
  using Events = std::function<void(std::string_view type, const std::string& valueText)>;
  std::uint64_t subscribe(Events events);
  // unsubscribe ends one: it hears nothing more, not even what was queued for it.
  void unsubscribe(std::uint64_t id);

  // OpenPages: every subscriber hears "size".
  std::size_t showSize(const nlohmann::json& size) override;

 private:
  void tell(std::string_view type, const std::string& valueText);

  PageSimulator& simulator_;
  PageReplay replay_;
  ApiRouter router_;
  struct Subscriber {
    Events events;
    bool started = false;  // its stream's start was given: it hears what comes from then on
  };
  std::map<std::uint64_t, Subscriber> subscribers_;
  std::uint64_t nextSubscriber_ = 1;
  std::uint64_t snapshotObserver_ = 0;
  std::uint64_t inspectorObserver_ = 0;
  std::shared_ptr<PageApi*> self_;
};

}  // namespace kestrava::sim
