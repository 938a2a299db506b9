// The simulator's commands (the technician's inputs and the phone operator's actions) as values:
// read and validated from the JSON the HTTP API and scenario files use, and written back as it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/plist_value.h"
#include "core/status.h"
#include "sim/stand_ins/link_conditions.h"

namespace kestrava::sim {

// ---- Inputs of the technician on the watch ----

struct TapButton {
  std::string button;
};
struct TapRow {
  std::string table;
  std::size_t row = 0;
};
struct TapAlertButton {
  std::size_t index = 0;
};
struct AnswerTextInput {
  std::vector<std::string> texts;
};
struct CancelTextInput {};
struct GoBack {};

// OpenScreen pushes a screen that takes a segment's ServiceOrderRecord ("AssignedOrderDetails",
// "SegmentText" or "WorkSite") on top of the screen in view, as the order details' menu does:
// with the in-process phone's record of serviceOrderNo and segmentNo, or with context given whole.
struct OpenScreen {
  std::string identifier;
  std::string serviceOrderNo;
  std::string segmentNo;
  PlistDictionaryPtr context;
};

using WatchInput = std::variant<TapButton, TapRow, TapAlertButton, AnswerTextInput, CancelTextInput,
                                GoBack, OpenScreen>;

// ---- Actions of the phone's operator ----

struct PhoneLogin {};
struct PhoneLogout {};
struct PhoneReset {
  std::string message;  // shown by the home screen after the reset; empty for none
};
struct PhoneRestart {};
// available empty toggles the phone's internet.
struct PhoneInternet {
  std::optional<bool> available;
};
struct PhoneReachable {
  bool reachable = true;
};
// The link's conditions from now on: a preset, with any of its fields given otherwise.
struct PhoneConditions {
  LinkConditions conditions;
};

enum class PushKind { kAllocation, kDeallocation };
// How the platform hands the notification over: while the app runs, or as an action the
// technician picked in the system notification.
enum class PushDelivery { kRunning, kPickedAction };

// A remote notification about a segment of the phone (serviceOrderNo and segmentNo), or with a
// payload given whole.
struct PhonePush {
  PushKind kind = PushKind::kAllocation;
  PushDelivery delivery = PushDelivery::kRunning;
  std::string serviceOrderNo;
  std::string segmentNo;
  PlistDictionaryPtr payload;
  std::string identifier = "view";  // the picked action's identifier
};

// A dictionary sent to the watch as a phone message.
struct PhoneRawMessage {
  PlistDictionaryPtr message;
};

using PhoneAction = std::variant<PhoneLogin, PhoneLogout, PhoneReset, PhoneRestart, PhoneInternet,
                                 PhoneReachable, PhoneConditions, PhonePush, PhoneRawMessage>;

// ---- The watch's settings ----

// The platform's settings of the watch the technician may change (its accessibility settings);
// a setting left empty keeps its value. Off by default, as on the watch.
struct WatchSettings {
  std::optional<bool> increaseContrast;
};

// The parsers give a command read from JSON, or the reason it was refused (for a 400 answer).
// parseWatchInput reads {"type": "tapButton", "button": "Button1"} and the other forms of
// docs/simulator.md. Unknown types, missing or mistyped fields and unknown fields are refused.
Result<WatchInput> parseWatchInput(const nlohmann::json& body);
// parsePhoneAction reads {"action": "login"} and the other forms of docs/simulator.md.
Result<PhoneAction> parsePhoneAction(const nlohmann::json& body);

// parseWatchSettings reads {"increaseContrast": true}: one setting at least, nothing else.
Result<WatchSettings> parseWatchSettings(const nlohmann::json& body);

// onlyFields refuses anything but a JSON object, and an object holding a field not in allowed,
// naming it ("unknown field \"to\"").
Status onlyFields(const nlohmann::json& body, std::initializer_list<std::string_view> allowed);

// toJson writes a command in the form the parsers read.
nlohmann::json toJson(const WatchInput& input);
nlohmann::json toJson(const PhoneAction& action);
nlohmann::json toJson(const WatchSettings& settings);
// toJson writes the link's conditions as the "conditions" action gives them, without "action":
// {"preset": "slow", "delayMs": 1800, "jitterMs": 400, "unansweredPercent": 0,
//  "outOfRange": false, "seed": 1} ("preset" is "custom" when none matches).
nlohmann::json toJson(const LinkConditions& conditions);

// describe names a command for the log ("tap button Button1").
std::string describe(const WatchInput& input);
std::string describe(const PhoneAction& action);
std::string describe(const WatchSettings& settings);

}  // namespace kestrava::sim
