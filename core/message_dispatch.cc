// The dispatch of phone messages: the first rule of the dispatch order (dispatch_order.h) that a
// message's keys select applies; login and meal state go into the extension state, everything
// else into at most one named event.
#include <span>
#include <string_view>

#include "core/dispatch_order.h"
#include "core/event_center.h"
#include "core/extension_delegate.h"
#include "core/log.h"
#include "core/protocol_names.h"
#include "core/readings.h"

namespace kestrava {
namespace {

// Turns one phone message into state changes or a posted event.
// handleiOSMessagesforwatchwithdictionary asks firstDispatchStep for the one rule to apply and
// switches on it, so a single case runs per message. The login and meal cases write the extension
// state and post a menu reload only while the menu is open. The other cases post at most one event
// to the default EventCenter, carrying the message or a part of it.
bool isOneOf(const PlistValue& value, std::span<const std::string_view> literals) {
  for (auto literal : literals) {
    if (isText(value, literal)) return true;
  }
  return false;
}

// A value that should be a dictionary but is not one counts as an empty dictionary.
PlistDictionaryPtr dictionaryOrEmpty(const PlistValue& value, std::string_view key) {
  if (auto dict = value.dictionary()) return dict;
  // An absent value becomes empty without a log line; only a present value of the wrong kind is
  // logged. Text under kOrderObj, for example, is logged, read as empty and so ends in kResetWatch
  // below.
  if (value.isPresent()) {
    logf("\"{}\" is a {}, not a dictionary: read as empty", key, kindName(value.kind()));
  }
  return PlistDictionary::make();
}

void post(std::string_view name, PlistValue object = PlistValue()) {
  EventCenter::defaultCenter().postNotificationName(name, std::move(object));
}

constexpr std::string_view kResetMethods[] = {names::kResetwatchMethod, names::kJumptohome};

}  // namespace

void ExtensionDelegate::handleiOSMessagesforwatchwithdictionary(const PlistDictionaryPtr& message) {
  if (!message) return;
  const PlistDictionary& m = *message;
  const DispatchStep* step = firstDispatchStep(m);
  if (!step) return;

  switch (step->rule) {
    case DispatchRule::kLogin:
      // The state is written before kReloadmenu is posted, so whoever handles the event reads the
      // new values.
      setIsLogin(true);
      applyEmployeeReply(m);
      setIsAllButtonsDisabled(boolReading(m.get(names::kIsAllButtonsDisabled)));
      if (isMenuOpen()) post(names::kReloadmenu);
      return;
    case DispatchRule::kMealState:
      setIsMealStarted(boolReading(m.get(names::kIsMealStarted)));
      if (isMenuOpen()) post(names::kReloadmenu);
      return;
    case DispatchRule::kAlert: {
      const auto alert = dictionaryOrEmpty(m.get(names::kAlertMessages), names::kAlertMessages);
      const PlistValue serviceCall = alert->get(names::kServiceCall);
      // The service call is tested first, so it wins over a kDetailAlertActions action in the same
      // alert. An alert that matches neither test posts nothing.
      if (isOneOf(serviceCall, kMenuAlertServiceCalls)) {
        post(names::kShowAlertMenu, alert);
      } else if (isText(serviceCall, names::kStartSegment) ||
                 isOneOf(alert->get(names::kAction), kDetailAlertActions)) {
        post(names::kShowAlertAD, alert);
      }
      return;
    }
    case DispatchRule::kSegmentTexts:
      post(names::kGetSegmentText, m.get(names::kResponse));
      return;
    case DispatchRule::kOrdersPage:
      post(names::kDisplayServiceOrders, message);
      return;
    case DispatchRule::kFetchedOrder: {
      const auto order = dictionaryOrEmpty(m.get(names::kOrderObj), names::kOrderObj);
      // A missing, wrongly typed or empty order all land here, and the event then carries the
      // whole message instead of the order.
      if (order->empty()) {
        post(names::kResetWatch, message);
      } else {
        post(names::kPushNotificationGetServiceOrder, order);
      }
      return;
    }
    case DispatchRule::kSegmentOutcome:
      post(names::kDisplayServiceOrderDetails, message);
      return;
    case DispatchRule::kStartedTask:
      post(names::kDisplayStartedTask, message);
      return;
    case DispatchRule::kCommand: {
      const PlistValue method = m.get(names::kMethod);
      // Both reset methods post the same event, after the employee data and the login flag are
      // cleared. kRestartWatch leaves that state alone, and any other method is ignored.
      if (isOneOf(method, kResetMethods)) {
        setEmpdict(nullptr);
        setIsLogin(false);
        post(names::kResetWatch, message);
      } else if (isText(method, names::kRestartWatch)) {
        post(names::kRestartWatch, message);
      }
      return;
    }
  }
}

}  // namespace kestrava
