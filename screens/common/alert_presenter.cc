// Presenting AlertSpecs and the effects of their buttons.
#include "screens/common/alert_presenter.h"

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
  PlistDictionaryPtr alertSpec;
  PlistValue title;
  bool hasPushDict = false;
  bool hasStr = false;
};

void send(const AlertRequestSender& sender, PlistDictionaryPtr request) {
  if (sender) sender(std::move(request));
}

PlistDictionaryPtr menuAction(const char* action) {
  return PlistDictionary::make({{"MenuAction", action}});
}

void okTapped(const AlertParts& a) {
  const auto& alertSpec = *a.alertSpec;
  if (isText(a.title, localizedText("ATNoInternet")) ||
      isText(alertSpec.get("Action"), "jumptohome")) {
    EventCenter::defaultCenter().postNotificationName("ResetWatch");
    if (auto state = WKExtension::sharedExtension().delegate()) {
      state->setIsNotificationReceived(false);
    }
  } else if (isText(alertSpec.get("ServiceCall"), "SetSegmentText") &&
             isText(a.title, localizedText("EventSuccess"))) {
    EventCenter::defaultCenter().postNotificationName("SaveText");
  }
}

void firstTapped(const AlertParts& a, const AlertRequestSender& sender) {
  if (a.hasStr) return;
  const auto& alertSpec = *a.alertSpec;
  const auto serviceCall = alertSpec.get("ServiceCall");
  const auto action = alertSpec.get("Action");
  if (isText(serviceCall, "ClockOut")) {
    send(sender, menuAction("ClockOutYes"));
  } else if (isText(serviceCall, "StartMeal")) {
    send(sender, menuAction("StartMealYes"));
  } else if (isText(serviceCall, "EndMeal")) {
    send(sender, menuAction("EndMealStartTask"));
  } else if (isText(action, "Accepted") || isText(action, "Rejected") ||
             isText(action, "Completed") || isText(action, "Released")) {
    send(sender, a.alertSpec);
  } else if (isText(serviceCall, "StartSegment")) {
    auto copy = alertSpec.mutableCopy();
    copy->set("SegmentTaskAction", "StartSegment");
    send(sender, copy);
  } else if (a.hasPushDict) {
    auto& center = EventCenter::defaultCenter();
    center.postNotificationName("ResetWatch", a.alertSpec);
    center.postNotificationName("PushNotificationHandler", a.alertSpec);
  }
}

void secondTapped(const AlertParts& a, const AlertRequestSender& sender) {
  if (a.hasStr) return;
  if (isText(a.alertSpec->get("ServiceCall"), "EndMeal")) send(sender, menuAction("EndMealNoTask"));
}

// shownText is a title or message as the alert shows it: a text, or nothing.
std::optional<std::string> shownText(const PlistValue& value, const char* key) {
  if (value.isAbsent()) return std::nullopt;
  if (const auto* s = value.string()) return *s;
  logf("alert \"{}\" is a {}, not a text; not shown", key, kindName(value.kind()));
  return std::nullopt;
}

void present(WKInterfaceController& screen, const PlistDictionaryPtr& alertSpec,
             const AlertRequestSender& sender) {
  screen.dismissController();
  AlertParts parts{alertSpec, alertSpec->get("Title"), alertSpec->contains("PushDict"),
                   alertSpec->contains("str")};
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
  screen.presentAlertControllerWithTitle(shownText(parts.title, "Title"),
                                         shownText(alertSpec->get("Message"), "Message"),
                                         WKAlertControllerStyle::kAlert, std::move(actions));
}

}  // namespace

std::vector<std::string> alertButtonTitles(const PlistDictionary& alertSpec) {
  if (isText(alertSpec.get("Buttons"), "1")) return {"OK"};
  if (alertSpec.contains("PushDict")) return {"View", "Dismiss"};
  if (alertSpec.contains("str")) return {"Append", "Replace"};
  return {"Yes", "No"};
}

void presentAlertSpec(std::weak_ptr<WKInterfaceController> screen, PlistDictionaryPtr alertSpec,
                      AlertRequestSender send) {
  if (!alertSpec) {
    logLine("an alert without an AlertSpec dictionary is not shown");
    return;
  }
  postToMain(
      [screen = std::move(screen), alertSpec = std::move(alertSpec), send = std::move(send)] {
        auto presenter = screen.lock();
        if (!presenter) {
          logf("alert \"{}\" dropped: its screen is gone", describe(alertSpec->get("Title")));
          return;
        }
        present(*presenter, alertSpec, send);
      });
}

}  // namespace kestrava
