// The menu screen: time-keeping buttons, their titles, and the phone's confirmations.
#include "screens/home/menu_screen.h"
#include "core/protocol_names.h"

#include <utility>

#include "core/extension.h"
#include "core/localized_text.h"
#include "core/log.h"
#include "core/readings.h"

namespace kestrava {
namespace {

constexpr double kDisabledAlpha = 0.5;

std::shared_ptr<ExtensionDelegate> extensionState() {
  return WKExtension::sharedExtension().delegate();
}

// Reads the employee record afresh on each call, so titles and requests follow its latest state. A
// missing delegate or record counts as clocked out.
bool isClockedIn() {
  auto state = extensionState();
  auto employee = state ? state->empdict() : nullptr;
  return employee && boolReading(employee->get(names::kIsClockedIn));
}

}  // namespace

MenuController::MenuController() = default;
MenuController::~MenuController() = default;

void MenuController::awakeWithContext(const PlistValue& context) {
  WatchKit_common::awakeWithContext(context);
  observeOnMain<MenuController>(names::kReloadmenu, [](MenuController& self, const Notification&) {
    self.reloadbuttontitles();
  });
  // Renewed where each alert arrives, so that the screen keeps exactly one registration.
  observeOnMain(names::kShowAlertMenu, &MenuController::showAlert,
                Observation::renewedWhereItArrives());
}

void MenuController::willActivate() {
  WatchKit_common::willActivate();
  // InterfaceController::openMenu reads this flag to avoid pushing a second menu, so it must be
  // cleared again in didDeactivate.
  if (auto state = extensionState()) state->setIsMenuOpen(true);
  reloadbuttontitles();
}

void MenuController::didDeactivate() {
  if (auto state = extensionState()) state->setIsMenuOpen(false);
  WatchKit_common::didDeactivate();
}

void MenuController::reloadbuttontitles() {
  auto state = extensionState();
  if (!state) return;
  if (!state->empdict()) {
    // Login is cleared before the post, because handlers registered with observeHere run during it
    // and should already find the technician logged out.
    state->setIsLogin(false);
    EventCenter::defaultCenter().postNotificationName(names::kResetWatch);
    return;
  }
  menubutton1->setBackgroundColor(palette::kGreen);
  menubutton2->setBackgroundColor(palette::kRed);
  menubutton3->setBackgroundColor(palette::kLightGreen);
  menubutton4->setBackgroundColor(palette::kOrange);
  menubutton1->setTitle(localizedText(isClockedIn() ? "Menuitem1a" : "Menuitem1"));
  menubutton2->setTitle(localizedText(state->isMealStarted() ? "Menuitem2a" : "Menuitem2"));
  // Only the clock and meal buttons are dimmed and disabled; the way back to the started task
  // through menubutton4 is left as it is.
  if (state->isAllButtonsDisabled()) {
    for (auto* button : {&*menubutton1, &*menubutton2}) {
      button->setEnabled(false);
      button->setAlpha(kDisabledAlpha);
    }
  }
}

void MenuController::Menubutton1clicked() {
  // The check answers later, so the screen is held weakly and tested again before use. The clock
  // state is also read at that point, not at the tap: a technician clocked in by then sends
  // kClockOut, otherwise kClockIn.
  isSessionPaired([weak = weakSelf<MenuController>()](bool reachable) {
    auto self = weak.lock();
    if (!self || !self->isHosted()) return;
    if (!reachable) {
      self->startParentappAlert();
      return;
    }
    self->sendMessagetoWatchappwithDict(PlistDictionary::make(
        {{names::kMenuAction, isClockedIn() ? names::kClockOut : names::kClockIn}}));
  });
}

void MenuController::Menubutton2clicked() {
  // A meal can only start or end while clocked in. Clocked in with a meal running sends kEndMeal,
  // without one kStartMeal; clocked out sends nothing and explains why in an alert.
  if (isClockedIn()) {
    auto state = extensionState();
    const bool mealStarted = state && state->isMealStarted();
    sendMessagetoWatchappwithDict(PlistDictionary::make(
        {{names::kMenuAction, mealStarted ? names::kEndMeal : names::kStartMeal}}));
    return;
  }
  showAlertwithDict(PlistDictionary::make({{names::kTitle, localizedText("ClockinHeader")},
                                           {names::kMessage, localizedText("MealMessage")},
                                           {names::kButtons, "1"}}));
}

void MenuController::Menubutton4clicked() {
  // Set before leaving, since the home screen's loadview reads it and opens row 0 by itself once
  // its table has at least one row.
  if (auto state = extensionState()) state->setIsStartedTaskClicked(true);
  popToRootController();
}

void MenuController::showAlert(const Notification& notification) {
  if (notification.name != names::kShowAlertMenu) return;
  auto alert = notification.object.dictionary();
  if (!alert) {
    logf("showAlertMenu without an alert: {}", describe(notification.object));
    return;
  }
  showAlertwithDict(alert);
}

}  // namespace kestrava
