// The simulator's API routes, the checks every request passes first, and their answers.
#include "sim/http/api_router.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "core/http/geocoding_address.h"
#include "core/json_text.h"
#include "core/log.h"
#include "sim/protocol/inspector.h"
#include "text/time_zones.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;

constexpr const char* kJsonType = "application/json; charset=utf-8";

ApiResponse jsonText(int status, std::string text) {
  return ApiResponse{status, kJsonType, std::move(text), {{"Cache-Control", "no-store"}}};
}

ApiResponse outcomeAnswer(const CommandOutcome& outcome) {
  if (!outcome.ok()) return ApiResponse::error(outcome.httpStatus(), outcome.message());
  return ApiResponse::answer(200, json{{"snapshot", outcome.snapshot()}});
}

bool hasControlBytes(const std::string& text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

bool isJsonContentType(const std::string& type) {
  const std::string media = type.substr(0, type.find(';'));
  return media == "application/json";
}

// The watch's time zone (the process's, from TZ) for the clock the page draws: its name and its
// offset from UTC now, for browsers that do not know the name.
json clockJson() {
  const auto zone = localTimeZone();
  icu::UnicodeString id;
  zone->getID(id);
  std::string name;
  id.toUTF8String(name);
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::int32_t raw = 0;
  std::int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(static_cast<UDate>(nowMs.count()), false, raw, dst, status);
  const std::int32_t offsetMs = U_SUCCESS(status) ? raw + dst : 0;
  return json{{"timeZone", name}, {"utcOffsetSeconds", offsetMs / 1000}};
}

// The watch sizes the page can draw: the face in points, named by the case. Only the page's face
// changes with the size (its layout reflows, fonts stay in points); the watch never sees it, so
// the simulator keeps no size: each page has its own, and POST /api/sizes tells the open pages.
struct WatchSize {
  const char* name;
  int width;
  int height;
};
constexpr WatchSize kWatchSizes[] = {
    {"40mm", 162, 197}, {"41mm", 176, 215}, {"44mm", 184, 224},
    {"45mm", 198, 242}, {"49mm", 205, 251},
};
constexpr const char* kDefaultWatchSize = "44mm";

json watchSizeJson(const WatchSize& size) {
  return json{{"name", size.name}, {"width", size.width}, {"height", size.height}};
}

json watchSizesJson() {
  json sizes = json::array();
  for (const WatchSize& size : kWatchSizes) sizes.push_back(watchSizeJson(size));
  return json{{"sizes", std::move(sizes)}, {"default", kDefaultWatchSize}};
}

// watchSizeNamed finds a size by its name ("41mm"), or says which names there are.
Result<WatchSize> watchSizeNamed(const json& name) {
  std::string names;
  for (const WatchSize& size : kWatchSizes) {
    if (name.is_string() && name.get_ref<const std::string&>() == size.name) return size;
    names += names.empty() ? size.name : fmt::format(", {}", size.name);
  }
  if (!name.is_string()) return Status::error(fmt::format("\"size\" must be one of {}", names));
  return Status::error(fmt::format("no watch size \"{}\": the sizes are {}",
                                   name.get_ref<const std::string&>(), names));
}

// The scenario of a POST /api/replay that loads one: given as a JSON array, or as the file's
// text (which keeps a real such as 1.0 a real for pages whose JSON cannot).
Result<std::vector<ScenarioStep>> scenarioOf(const json& body) {
  if (auto given = body.find("scenario"); given != body.end()) {
    auto steps = parseScenario(*given);
    if (!steps.ok()) return steps.status().withContext("refusing the scenario");
    return steps;
  }
  const json& text = body["text"];
  if (!text.is_string())
    return Status::error("\"text\" must be a string: the scenario file's text");
  auto document = parseJsonText(text.get_ref<const std::string&>());
  if (!document.ok()) return document.status().withContext("refusing the scenario");
  auto steps = parseScenario(document.value());
  if (!steps.ok()) return steps.status().withContext("refusing the scenario");
  return steps;
}

}  // namespace

ApiResponse ApiResponse::answer(int status, const nlohmann::json& body) {
  return jsonText(status, dumpJson(body));
}

ApiResponse ApiResponse::error(int status, std::string_view why) {
  return answer(status, json{{"error", why}});
}

struct ApiRouter::Route {
  std::string_view method;
  std::string_view path;
  // body is the request's body read as JSON for a POST, null otherwise.
  ApiResponse (*answer)(ApiRouter& api, const json& body);
  // A route whose answer may come later answers through answered instead (answer is null).
  void (*answerLater)(ApiRouter& api, const json& body, Answered& answered) = nullptr;
};

const ApiRouter::Route ApiRouter::kRoutes[] = {
    {"GET", "/api/snapshot",
     [](ApiRouter& api, const json&) {
       return ApiResponse::answer(200, api.controls_.snapshotJson());
     }},
    {"POST", "/api/input",
     [](ApiRouter& api, const json& body) {
       auto input = parseWatchInput(body);
       if (!input.ok()) return ApiResponse::error(400, input.message());
       return outcomeAnswer(api.controls_.input(input.value()));
     }},
    {"GET", "/api/phone",
     [](ApiRouter& api, const json&) {
       return ApiResponse::answer(200, api.controls_.phoneJson());
     }},
    {"POST", "/api/phone",
     [](ApiRouter& api, const json& body) {
       auto action = parsePhoneAction(body);
       if (!action.ok()) return ApiResponse::error(400, action.message());
       return outcomeAnswer(api.controls_.phoneAction(action.value()));
     }},
    {"GET", "/api/clock",
     [](ApiRouter&, const json&) { return ApiResponse::answer(200, clockJson()); }},
    {"GET", "/api/inspector",
     [](ApiRouter& api, const json&) {
       // The kept lines are JSON texts already: joined, not parsed and written again.
       std::string text = "{\"lines\":[";
       bool first = true;
       for (const auto& line : api.controls_.inspector().lineTexts()) {
         if (!first) text += ',';
         first = false;
         text += line;
       }
       text += "]}";
       return jsonText(200, std::move(text));
     }},
    {"GET", "/api/lint",
     [](ApiRouter& api, const json&) {
       return ApiResponse::answer(200, api.controls_.inspector().findingsJson());
     }},
    {"GET", "/api/sizes",
     [](ApiRouter&, const json&) { return ApiResponse::answer(200, watchSizesJson()); }},
    // A size for every open page: each shows it and remembers it, as if chosen on the page.
    {"POST", "/api/sizes",
     [](ApiRouter& api, const json& body) {
       if (Status fields = onlyFields(body, {"size"}); !fields.ok()) {
         return ApiResponse::error(400, fields.message());
       }
       auto size = watchSizeNamed(body.value("size", json()));
       if (!size.ok()) return ApiResponse::error(400, size.message());
       logf("Simulator: show the open pages at {}", size.value().name);
       const std::size_t pages = api.pages_.showSize(watchSizeJson(size.value()));
       return ApiResponse::answer(200, json{{"size", size.value().name}, {"pages", pages}});
     }},
    // The page's recording of the session, kept in memory and offered for download.
    {"GET", "/api/recording",
     [](ApiRouter& api, const json&) {
       return ApiResponse::answer(200, api.controls_.recordingJson());
     }},
    {"POST", "/api/recording",
     [](ApiRouter& api, const json& body) {
       if (Status fields = onlyFields(body, {"action"}); !fields.ok()) {
         return ApiResponse::error(400, fields.message());
       }
       const json action = body.value("action", json());
       if (action != "start" && action != "stop") {
         return ApiResponse::error(400, "\"action\" must be \"start\" or \"stop\"");
       }
       const CommandOutcome outcome =
           action == "start" ? api.controls_.startRecording() : api.controls_.stopRecording();
       if (!outcome.ok()) return ApiResponse::error(outcome.httpStatus(), outcome.message());
       return ApiResponse::answer(200, api.controls_.recordingJson());
     }},
    {"GET", "/api/recording/file",
     [](ApiRouter& api, const json&) {
       auto session = api.controls_.recordedSession();
       if (!session) return ApiResponse::error(404, "no recording has been stopped yet");
       ApiResponse file = jsonText(200, std::move(session->text));
       // The name is the simulator's own (a fixed prefix and a time), safe in the header as it is.
       file.headers.emplace_back("Content-Disposition",
                                 fmt::format("attachment; filename=\"{}\"", session->fileName));
       return file;
     }},
    // The geocoding service: the stand-in, or a real one with the user's key (never shown).
    {"GET", "/api/geocoder",
     [](ApiRouter& api, const json&) {
       return ApiResponse::answer(200, api.controls_.geocoderJson());
     }},
    {"POST", "/api/geocoder",
     [](ApiRouter& api, const json& body) {
       if (Status fields = onlyFields(body, {"address", "key", "standIn"}); !fields.ok()) {
         return ApiResponse::error(400, fields.message());
       }
       std::string address;
       std::string key;
       if (body.contains("standIn")) {
         if (body.size() != 1 || body["standIn"] != true) {
           return ApiResponse::error(
               400, "give {\"standIn\": true}, or \"address\" and \"key\" of a service");
         }
       } else {
         const json& given = body.value("address", json());
         const json& givenKey = body.value("key", json());
         if (!given.is_string() || !givenKey.is_string() ||
             givenKey.get_ref<const std::string&>().empty()) {
           return ApiResponse::error(
               400, "give {\"standIn\": true}, or \"address\" and \"key\" of a service");
         }
         address = given.get<std::string>();
         key = givenKey.get<std::string>();
         if (Status checked = checkGeocodingBaseAddress(address); !checked.ok()) {
           return ApiResponse::error(400, checked.message());
         }
       }
       const CommandOutcome outcome = api.controls_.useGeocoder(address, key);
       if (!outcome.ok()) return ApiResponse::error(outcome.httpStatus(), outcome.message());
       return ApiResponse::answer(200, api.controls_.geocoderJson());
     }},
    // A scenario loaded from the page and replayed step by step. Only one step or run goes at a
    // time; each holds its request for at most its waits' time-outs.
    {"GET", "/api/replay",
     [](ApiRouter& api, const json&) { return ApiResponse::answer(200, api.replay_.stateJson()); }},
    {"POST", "/api/replay", nullptr,
     [](ApiRouter& api, const json& body, Answered& answered) {
       if (Status fields = onlyFields(body, {"scenario", "text", "action"}); !fields.ok()) {
         return answered(ApiResponse::error(400, fields.message()));
       }
       if (body.size() != 1) {
         return answered(
             ApiResponse::error(400, "give one of \"scenario\", \"text\" or \"action\""));
       }
       if (!body.contains("action")) {
         auto steps = scenarioOf(body);
         if (!steps.ok()) return answered(ApiResponse::error(400, steps.message()));
         api.replay_.load(std::move(steps).value());
         return answered(ApiResponse::answer(200, api.replay_.stateJson()));
       }
       const json& action = body["action"];
       if (action == "stop") {
         api.replay_.stop();
         return answered(ApiResponse::answer(200, api.replay_.stateJson()));
       }
       if (action != "step" && action != "run") {
         return answered(
             ApiResponse::error(400, "\"action\" must be \"step\", \"run\" or \"stop\""));
       }
       // The step's end answers: at once on the server, when its wait ends in the page.
       auto finished = [answered = std::move(answered)](Result<json> done) {
         if (!done.ok()) return answered(ApiResponse::error(409, done.message()));
         answered(ApiResponse::answer(200, done.value()));
       };
       if (action == "step") {
         api.replay_.stepThen(std::move(finished));
       } else {
         api.replay_.runThen(std::move(finished));
       }
     }},
};

ApiRouter::ApiRouter(SimulatorControls& controls, ReplayControls& replay, OpenPages& pages)
    : controls_(controls), replay_(replay), pages_(pages) {}

std::size_t ApiRouter::maxBodyFor(std::string_view method, std::string_view path) {
  return method == "POST" && path == "/api/replay" ? kMaxScenarioBody : kMaxBody;
}

ApiResponse ApiRouter::bodyTooLarge(std::string_view method, std::string_view path) {
  const std::size_t most = maxBodyFor(method, path);
  if (most == kMaxScenarioBody) {
    return ApiResponse::error(
        413, fmt::format("the scenario is larger than {} MiB, the most the simulator replays from "
                         "the page: replay it with kestrava-sim --script",
                         kMaxScenarioFile >> 20));
  }
  return ApiResponse::error(413, fmt::format("the body is larger than {} MiB ({} bytes), the most "
                                             "{} {} takes",
                                             most >> 20, most, method, path));
}

ApiResponse ApiRouter::noSuchEndpoint(std::string_view method, std::string_view path) {
  return ApiResponse::error(404, fmt::format("no such page or endpoint: {} {}", method, path));
}

std::optional<ApiResponse> ApiRouter::refuseBeforeBody(const ApiRequest& head,
                                                       std::uint64_t bodyLength) {
  if (hasControlBytes(head.path)) {
    return ApiResponse::error(400, "the path holds control characters");
  }
  if (bodyLength > maxBodyFor(head.method, head.path)) {
    return bodyTooLarge(head.method, head.path);
  }
  if (head.method == "POST" && !isJsonContentType(head.contentType)) {
    return ApiResponse::error(
        415, "send the body as JSON, with the header Content-Type: application/json");
  }
  return std::nullopt;
}

ApiResponse ApiRouter::handle(const ApiRequest& request) {
  std::optional<ApiResponse> response;
  handleThen(request, [&response](ApiResponse given) { response = std::move(given); });
  if (!response) {
    logf("Simulator: the request {} {} was not answered at once", request.method, request.path);
    return ApiResponse::error(500, "the simulator failed to handle the request; see its log");
  }
  return std::move(*response);
}

void ApiRouter::handleThen(const ApiRequest& request, Answered answered) {
  if (auto refused = refuseBeforeBody(request, request.body.size())) {
    return answered(std::move(*refused));
  }
  for (const Route& route : kRoutes) {
    if (route.method != request.method || route.path != request.path) continue;
    // The answer is given once: a failure after a later route took answered goes to the log.
    auto once = std::make_shared<Answered>(std::move(answered));
    try {
      json body;
      if (request.method == "POST") {
        auto read = parseJsonText(request.body);
        if (!read.ok()) return (*once)(ApiResponse::error(400, "the body is " + read.message()));
        body = std::move(read).value();
      }
      if (route.answerLater) {
        Answered later = [once](ApiResponse response) {
          if (auto give = std::exchange(*once, nullptr)) give(std::move(response));
        };
        route.answerLater(*this, body, later);
        return;
      }
      ApiResponse response = route.answer(*this, body);
      if (auto give = std::exchange(*once, nullptr)) give(std::move(response));
    } catch (...) {
      logf("Simulator: the request {} {} failed inside the simulator", request.method,
           request.path);
      if (auto give = std::exchange(*once, nullptr)) {
        give(ApiResponse::error(500, "the simulator failed to handle the request; see its log"));
      }
    }
    return;
  }
  answered(noSuchEndpoint(request.method, request.path));
}

}  // namespace kestrava::sim
