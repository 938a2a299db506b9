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

// What the presenter read of the spec when it built the alert; the spec itself stays shared.
struct AlertParts {
  PlistDictionaryPtr spec;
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
  const auto& spec = *a.spec;
  if (isText(a.title, localizedText("ATNoInternet")) || isText(spec.get("Action"), "jumptohome")) {
    EventCenter::defaultCenter().postNotificationName("ResetWatch");
    if (auto state = WKExtension::sharedExtension().delegate()) {
      state->setIsNotificationReceived(false);
    }
  } else if (isText(spec.get("ServiceCall"), "SetSegmentText") &&
             isText(a.title, localizedText("EventSuccess"))) {
    EventCenter::defaultCenter().postNotificationName("SaveText");
  }
}

void firstTapped(const AlertParts& a, const AlertRequestSender& sender) {
  if (a.hasStr) return;
  const auto& spec = *a.spec;
  const auto serviceCall = spec.get("ServiceCall");
  const auto action = spec.get("Action");
  if (isText(serviceCall, "ClockOut")) {
    send(sender, menuAction("ClockOutYes"));
  } else if (isText(serviceCall, "StartMeal")) {
    send(sender, menuAction("StartMealYes"));
  } else if (isText(serviceCall, "EndMeal")) {
    send(sender, menuAction("EndMealStartTask"));
  } else if (isText(action, "Accepted") || isText(action, "Rejected") ||
             isText(action, "Completed") || isText(action, "Released")) {
    send(sender, a.spec);
  } else if (isText(serviceCall, "StartSegment")) {
    auto copy = spec.mutableCopy();
    copy->set("SegmentTaskAction", "StartSegment");
    send(sender, copy);
  } else if (a.hasPushDict) {
    auto& center = EventCenter::defaultCenter();
    center.postNotificationName("ResetWatch", a.spec);
    center.postNotificationName("PushNotificationHandler", a.spec);
  }
}

void secondTapped(const AlertParts& a, const AlertRequestSender& sender) {
  if (a.hasStr) return;
  if (isText(a.spec->get("ServiceCall"), "EndMeal")) send(sender, menuAction("EndMealNoTask"));
}

// shownText is a title or message as the alert shows it: a text, or nothing.
std::optional<std::string> shownText(const PlistValue& value, const char* key) {
  if (value.isAbsent()) return std::nullopt;
  if (const auto* s = value.string()) return *s;
  logf("alert \"{}\" is a {}, not a text; not shown", key, kindName(value.kind()));
  return std::nullopt;
}

void present(WKInterfaceController& screen, const PlistDictionaryPtr& spec,
             const AlertRequestSender& sender) {
  screen.dismissController();
  AlertParts parts{spec, spec->get("Title"), spec->contains("PushDict"), spec->contains("str")};
  const auto titles = alertButtonTitles(*spec);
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
                                         shownText(spec->get("Message"), "Message"),
                                         WKAlertControllerStyle::kAlert, std::move(actions));
}

}  // namespace

std::vector<std::string> alertButtonTitles(const PlistDictionary& spec) {
  if (isText(spec.get("Buttons"), "1")) return {"OK"};
  if (spec.contains("PushDict")) return {"View", "Dismiss"};
  if (spec.contains("str")) return {"Append", "Replace"};
  return {"Yes", "No"};
}

void presentAlertSpec(std::weak_ptr<WKInterfaceController> screen, PlistDictionaryPtr spec,
                      AlertRequestSender send) {
  if (!spec) {
    logLine("an alert without an AlertSpec dictionary is not shown");
    return;
  }
  postToMain([screen = std::move(screen), spec = std::move(spec), send = std::move(send)] {
    auto presenter = screen.lock();
    if (!presenter) {
      logf("alert \"{}\" dropped: its screen is gone", describe(spec->get("Title")));
      return;
    }
    present(*presenter, spec, send);
  });
}

}  // namespace kestrava
