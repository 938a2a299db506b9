// Presenting AlertSpecs and the effects of their buttons.
#include "screens/common/alert_presenter.h"
#include "core/protocol_names.h"

#include <optional>

#include "core/event_center.h"
#include "core/extension.h"
#include "core/localized_text.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/readings.h"

namespace kestrava {
namespace {

// What the presenter read of the alertSpec when it built the alert; the alertSpec itself stays
// shared.
struct AlertParts {
  // Shared with whoever else holds the dictionary, so the ServiceCall and Action texts looked up
  // at tap time are those it holds then, while the three fields below stay as read when the alert
  // was built.
  PlistDictionaryPtr alertSpec;
  PlistValue title;
  bool hasPushDict = false;
  bool hasStr = false;
};

// An empty sender is allowed: the request is then dropped without a log line.
void send(const AlertRequestSender& sender, PlistDictionaryPtr request) {
  if (sender) sender(std::move(request));
}

PlistDictionaryPtr menuAction(const char* action) {
  return PlistDictionary::make({{names::kMenuAction, action}});
}

// The reset is tested first, so a spec with Action "jumptohome" and ServiceCall "SetSegmentText"
// only resets, even under the "EventSuccess" title. Titles are compared with the localized text as
// looked up at the tap.
void okTapped(const AlertParts& a) {
  const auto& alertSpec = *a.alertSpec;
  if (isText(a.title, localizedText("ATNoInternet")) ||
      isText(alertSpec.get(names::kAction), names::kJumptohome)) {
    EventCenter::defaultCenter().postNotificationName(names::kResetWatch);
    if (auto state = WKExtension::sharedExtension().delegate()) {
      state->setIsNotificationReceived(false);
    }
  } else if (isText(alertSpec.get(names::kServiceCall), names::kSetSegmentText) &&
             isText(a.title, localizedText("EventSuccess"))) {
    EventCenter::defaultCenter().postNotificationName(names::kSaveText);
  }
}

// The first matching branch wins: the clock-out and meal service calls, then Action, then
// StartSegment, and the push last. For example, ServiceCall "ClockOut" with Action "Accepted"
// sends only "ClockOutYes", and a push with Action "Accepted" is sent on without posting either
// notification.
void firstTapped(const AlertParts& a, const AlertRequestSender& sender) {
  if (a.hasStr) return;
  const auto& alertSpec = *a.alertSpec;
  const auto serviceCall = alertSpec.get(names::kServiceCall);
  const auto action = alertSpec.get(names::kAction);
  if (isText(serviceCall, names::kClockOut)) {
    send(sender, menuAction(names::kClockOutYes));
  } else if (isText(serviceCall, names::kStartMeal)) {
    send(sender, menuAction(names::kStartMealYes));
  } else if (isText(serviceCall, names::kEndMeal)) {
    send(sender, menuAction(names::kEndMealStartTask));
  } else if (isText(action, names::kAccepted) || isText(action, names::kRejected) ||
             isText(action, names::kCompleted) || isText(action, names::kReleased)) {
    send(sender, a.alertSpec);
  } else if (isText(serviceCall, names::kStartSegment)) {
    // The added key goes into a copy because other holders share the original dictionary.
    auto copy = alertSpec.mutableCopy();
    copy->set(names::kSegmentTaskAction, names::kStartSegment);
    send(sender, copy);
  } else if (a.hasPushDict) {
    auto& center = EventCenter::defaultCenter();
    center.postNotificationName(names::kResetWatch, a.alertSpec);
    center.postNotificationName(names::kPushNotificationHandler, a.alertSpec);
  }
}

// Apart from the end of a meal, the second button has no effect beyond closing the alert.
void secondTapped(const AlertParts& a, const AlertRequestSender& sender) {
  if (a.hasStr) return;
  if (isText(a.alertSpec->get(names::kServiceCall), names::kEndMeal))
    send(sender, menuAction(names::kEndMealNoTask));
}

// shownText is a title or message as the alert shows it: a text, or nothing.
std::optional<std::string> shownText(const PlistValue& value, const char* key) {
  // An absent value is normal and gives nothing silently; only a value of the wrong kind is
  // logged.
  if (value.isAbsent()) return std::nullopt;
  if (const auto* s = value.string()) return *s;
  logf("alert \"{}\" is a {}, not a text; not shown", key, kindName(value.kind()));
  return std::nullopt;
}

// Each handler captures parts, and sender where it needs it, by value: a tap comes after this
// function has returned, when its references may no longer be valid.
void present(WKInterfaceController& screen, const PlistDictionaryPtr& alertSpec,
             const AlertRequestSender& sender) {
  screen.dismissController();
  AlertParts parts{alertSpec, alertSpec->get(names::kTitle), alertSpec->contains(names::kPushDict),
                   alertSpec->contains(names::kStr)};
  // One or two titles come back, never none, so the else branch below may index both.
  const auto titles = alertButtonTitles(*alertSpec);
  std::vector<std::shared_ptr<WKAlertAction>> actions;
  if (titles.size() == 1) {
    actions.push_back(WKAlertAction::actionWithTitle(titles[0], WKAlertActionStyle::kDefault,
                                                     [parts] { okTapped(parts); }));
  } else {
    actions.push_back(WKAlertAction::actionWithTitle(
        titles[0], WKAlertActionStyle::kDefault, [parts, sender] { firstTapped(parts, sender); }));
    actions.push_back(WKAlertAction::actionWithTitle(
        titles[1], WKAlertActionStyle::kDefault, [parts, sender] { secondTapped(parts, sender); }));
  }
  screen.presentAlertControllerWithTitle(
      shownText(parts.title, names::kTitle),
      shownText(alertSpec->get(names::kMessage), names::kMessage), WKAlertControllerStyle::kAlert,
      std::move(actions));
}

}  // namespace

// The order of the tests decides when several keys are present: Buttons "1" beats PushDict, which
// beats str. The button handlers tell the buttons apart by position, not by these words.
std::vector<std::string> alertButtonTitles(const PlistDictionary& alertSpec) {
  if (isText(alertSpec.get(names::kButtons), "1")) return {"OK"};
  if (alertSpec.contains(names::kPushDict)) return {"View", "Dismiss"};
  if (alertSpec.contains(names::kStr)) return {"Append", "Replace"};
  return {"Yes", "No"};
}

void presentAlertSpec(ScreenRef<WKInterfaceController> screen, PlistDictionaryPtr alertSpec,
                      AlertRequestSender send) {
  // Checked before queueing, since the queued task dereferences alertSpec even to log a dropped
  // alert.
  if (!alertSpec) {
    logLine("an alert without an AlertSpec dictionary is not shown");
    return;
  }
  postToMain(
      [screen = std::move(screen), alertSpec = std::move(alertSpec), send = std::move(send)] {
        // The locked pointer keeps the screen alive until present returns.
        auto presenter = screen.lock();
        if (!presenter) {
          logf("alert \"{}\" dropped: its screen is gone", describe(alertSpec->get(names::kTitle)));
          return;
        }
        present(*presenter, alertSpec, send);
      });
}

}  // namespace kestrava
