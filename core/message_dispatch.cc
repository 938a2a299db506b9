// The dispatch of phone messages: login and meal state into the extension state, everything
// else into at most one named event.
#include <array>
#include <string_view>

#include "core/event_center.h"
#include "core/extension_delegate.h"
#include "core/log.h"
#include "core/readings.h"

namespace kestrava {
namespace {

template <std::size_t N>
bool isOneOf(const PlistValue& value, const std::array<std::string_view, N>& literals) {
  for (auto literal : literals) {
    if (isText(value, literal)) return true;
  }
  return false;
}

// A value that should be a dictionary but is not one counts as an empty dictionary.
PlistDictionaryPtr dictionaryOrEmpty(const PlistValue& value, std::string_view key) {
  if (auto dict = value.dictionary()) return dict;
  if (value.isPresent()) {
    logf("\"{}\" is a {}, not a dictionary: read as empty", key, kindName(value.kind()));
  }
  return PlistDictionary::make();
}

void post(std::string_view name, PlistValue object = PlistValue()) {
  EventCenter::defaultCenter().postNotificationName(name, std::move(object));
}

constexpr std::array<std::string_view, 5> kMenuServiceCalls = {"ClockOut", "StartMeal", "EndMeal",
                                                               "menuitems", "SetSegmentText"};
constexpr std::array<std::string_view, 6> kDetailActions = {"Accepted",   "Rejected", "Completed",
                                                            "Unactioned", "Started",  "jumptohome"};
constexpr std::array<std::string_view, 2> kResetMethods = {"resetwatch", "jumptohome"};

}  // namespace

void ExtensionDelegate::handleiOSMessagesforwatchwithdictionary(const PlistDictionaryPtr& message) {
  if (!message) return;
  const PlistDictionary& m = *message;

  if (hasKey(m, "EmployeeObj")) {
    setIsLogin(true);
    setEmpdict(recordFromValue(m.get("EmployeeObj"), "EmployeeObj"));
    setIsMealStarted(boolReading(m.get("isMealStarted")));
    setSettingsdict(recordFromValue(m.get("SettingsObj"), "SettingsObj"));
    setIsAllButtonsDisabled(boolReading(m.get("isAllButtonsDisabled")));
    setGoogle_api_key(m.get("google_api_key"));
    setApp_language(m.get("google_language"));
    if (isMenuOpen()) post("reloadmenu");
  } else if (hasKey(m, "isMealStarted")) {
    setIsMealStarted(boolReading(m.get("isMealStarted")));
    if (isMenuOpen()) post("reloadmenu");
  } else if (hasKey(m, "AlertMessages")) {
    const auto alert = dictionaryOrEmpty(m.get("AlertMessages"), "AlertMessages");
    const PlistValue serviceCall = alert->get("ServiceCall");
    if (isOneOf(serviceCall, kMenuServiceCalls)) {
      post("showAlertMenu", alert);
    } else if (isText(serviceCall, "StartSegment") ||
               isOneOf(alert->get("Action"), kDetailActions)) {
      post("showAlertAD", alert);
    }
  } else if (hasKey(m, "GetSegmentSuccess")) {
    post("GetSegmentText", m.get("Response"));
  } else if (hasKey(m, "Orders")) {
    post("DisplayServiceOrders", message);
  } else if (hasKey(m, "OrderObj")) {
    const auto order = dictionaryOrEmpty(m.get("OrderObj"), "OrderObj");
    if (order->empty()) {
      post("ResetWatch", message);
    } else {
      post("PushNotificationGetServiceOrder", order);
    }
  } else if (hasKey(m, "StartSegment") || hasKey(m, "EndSegment")) {
    post("DisplayServiceOrderDetails", message);
  } else if (hasKey(m, "GetStartedTask")) {
    post("DisplayStartedTask", message);
  } else if (hasKey(m, "Method")) {
    const PlistValue method = m.get("Method");
    if (isOneOf(method, kResetMethods)) {
      setEmpdict(nullptr);
      setIsLogin(false);
      post("ResetWatch", message);
    } else if (isText(method, "RestartWatch")) {
      post("RestartWatch", message);
    }
  }
}

}  // namespace kestrava
