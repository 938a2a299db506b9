// The order detail screen: the redraw with its button rule, the menu, the phone's answers and
// the four order actions.
#include "screens/orders/assigned_orders_details.h"

#include <array>
#include <string>
#include <utility>

#include "core/extension.h"
#include "core/localized_text.h"
#include "core/log.h"
#include "core/phone_session/phone_session.h"
#include "core/protocol_names.h"
#include "core/readings.h"
#include "screens/common/alert_presenter.h"
#include "screens/common/order_row_text.h"
#include "screens/orders/order_alerts.h"
#include "screens/orders/order_buttons.h"

namespace kestrava {
namespace {

constexpr double kMenuFontSize = 13;
constexpr double kDisabledAlpha = 0.5;
// Keys of buttonsdict_, in the order of the buttons in drawButtons. The click handlers look up
// "Button1" and "Button4" literally, so these names must match.
constexpr std::array<std::string_view, 4> kButtonNames{"Button1", "Button2", "Button3", "Button4"};
// Localisation keys of the menu rows. Their order is tied to tableDidSelectRowAtIndex, where row 0
// opens the worksite.
constexpr std::array<std::string_view, 2> kMenuKeys{"Worksite", "SegmentText"};

std::shared_ptr<ExtensionDelegate> extensionState() {
  return WKExtension::sharedExtension().delegate();
}

std::string segmentName(const PlistDictionaryPtr& record) {
  return describe(record->get(names::kServiceOrderNo)) + "-" +
         describe(record->get(names::kServiceOrderSegmentNo));
}

}  // namespace

WK_AssignedOrdersDetails::WK_AssignedOrdersDetails() = default;
WK_AssignedOrdersDetails::~WK_AssignedOrdersDetails() = default;

// ---- Lifecycle ----

void WK_AssignedOrdersDetails::awakeWithContext(const PlistValue& context) {
  WatchKit_common::awakeWithContext(context);
  if (auto record = context.dictionary()) {
    dict_ = record->mutableCopy();
  } else {
    logf("AssignedOrderDetails: opened with a {}, not an order record", kindName(context.kind()));
    dict_ = PlistDictionary::makeEditable();
  }
  buttonsdict_ = PlistDictionary::makeEditable();
  answerClaim_->setSegment(*dict_);
  observeOnMain(names::kShowAlertAD, &WK_AssignedOrdersDetails::showAlert,
                Observation::claimedBy([claim = answerClaim_](const Notification& notification) {
                  if (notification.name != names::kShowAlertAD) return false;
                  if (!notification.object.isDictionary()) {
                    logf("showAlertAD without an alert: {}", describe(notification.object));
                    return false;
                  }
                  return claim->claim();
                }));
}

void WK_AssignedOrdersDetails::willActivate() {
  loadview();
  WatchKit_common::willActivate();
}

void WK_AssignedOrdersDetails::didDeactivate() {
  WatchKit_common::didDeactivate();
}

void WK_AssignedOrdersDetails::tableDidSelectRowAtIndex(WKInterfaceTable&, std::size_t rowIndex) {
  pushControllerWithName(rowIndex == 0 ? kWorksiteIdentifier : kSegmentTextIdentifier, dict_);
}

// ---- Redraw ----

void WK_AssignedOrdersDetails::loadview() {
  observeOnceOnMain(
      names::kDisplayServiceOrderDetails,
      [claim = answerClaim_](const Notification&) { return claim->claim(); },
      &WK_AssignedOrdersDetails::refreshUI);
  drawButtons();
  DataLabel->setAttributedText(orderDetailText(dict_));
  drawMenu();
}

// Derives the looks of all four buttons from the record and the settings, and records in
// buttonsdict_ what Button1 and Button4 currently stand for.
void WK_AssignedOrdersDetails::drawButtons() {
  auto state = extensionState();
  const PlistDictionaryPtr settings = state ? state->settingsdict() : nullptr;
  const OrderButtons looks =
      orderButtons(dict_, settings ? settings->get(names::kCanActivateSegment) : PlistValue());
  // The position links three arrays: buttons, looks and kButtonNames must keep the same order.
  const std::array<WKInterfaceButton*, 4> buttons{&*Button1, &*Button2, &*Button3, &*Button4};
  // Started afresh, so that an entry from an earlier state cannot decide what a click does now.
  buttonsdict_ = PlistDictionary::makeEditable();
  // Disabled by the phone while the flag is set; the flag cleared by a later login enables them.
  const bool disabled = state && state->isAllButtonsDisabled();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ButtonLook& look = looks[i];
    WKInterfaceButton& button = *buttons[i];
    button.setHidden(look.hidden);
    // Title and colour are optional; without a value the button keeps what it had.
    if (look.title) button.setTitle(*look.title);
    if (look.color) button.setBackgroundColor(*look.color);
    if (look.entry) buttonsdict_->set(kButtonNames[i], *look.entry);
    button.setEnabled(!disabled);
    // Full opacity is set explicitly, or a button dimmed earlier would stay dim once enabled.
    button.setAlpha(disabled ? kDisabledAlpha : 1.0);
  }
}

void WK_AssignedOrdersDetails::drawMenu() {
  Menutable->setNumberOfRows(kMenuKeys.size(), kMenuRowType);
  for (std::size_t i = 0; i < kMenuKeys.size(); ++i) {
    auto row = Menutable->rowControllerAtIndex<AssignedOrderRowController>(i);
    if (!row) continue;
    row->DataLabel->setAttributedText(
        {{localizedText(kMenuKeys[i]), kMenuFontSize, palette::kWhite}});
    row->ActionBackground->setBackgroundColor(palette::kOrange);
  }
}

// ---- The phone's answers ----

void WK_AssignedOrdersDetails::showAlert(const Notification& notification) {
  // Copied because kSODict may be added below, and the notification's own dictionary must stay
  // unchanged.
  const PlistDictionaryPtr alert = notification.object.dictionary()->mutableCopy();
  const PlistValue action = alert->get(names::kAction);
  bool changed = false;
  // Accepted and rejected answers are applied whatever their title; the check for a declining
  // title concerns only the next branch.
  if (isText(action, names::kAccepted) || isText(action, names::kRejected)) {
    dict_->set(names::kAction, action);
    changed = true;
  } else if (isText(action, names::kCompleted) || isText(action, names::kUnactioned)) {
    // An answer titled "Information" is the phone declining: shown, nothing changed.
    if (!isText(alert->get(names::kTitle), localizedText("Information"))) {
      dict_->set(names::kAction, action);
      // Completing and releasing also change the order status, which accepting and rejecting leave
      // alone.
      dict_->set(names::kServiceOrderStatus,
                 isText(action, names::kCompleted) ? names::kComplete : names::kRealesed);
      changed = true;
    }
  } else {
    // Remembered until a start or stop succeeds; refreshUI then also calls updateordersArray.
    if (isText(alert->get(names::kIsSegmentRunning), "-1")) isOtherSegmentStarted_ = true;
    // The presenter sends the record from here when the technician confirms a start.
    alert->set(names::kSODict, dict_);
  }
  // The cache is brought in line with the record before the redraw, so the list shows the new
  // state when it is activated again.
  if (changed) {
    auto state = extensionState();
    updateordersArraywithdict(dict_, action, state ? state->soarray() : nullptr);
    loadview();
  }
  showPhoneAlert(alert);
}

void WK_AssignedOrdersDetails::showPhoneAlert(const PlistDictionaryPtr& alert) {
  presentAlertSpec(weakSelf<WKInterfaceController>(), alert,
                   [weak = weakSelf<WK_AssignedOrdersDetails>()](PlistDictionaryPtr request) {
                     auto self = weak.lock();
                     if (!self) return;
                     // Yes on the phone's start confirmation is a new start: its answer is
                     // applied like that of a tap.
                     if (isText(request->get(names::kSegmentTaskAction), names::kStartSegment)) {
                       self->openPendingAnswer();
                     }
                     self->sendMessagetoWatchappwithDict(std::move(request));
                   });
}

// Turns the outcome into an action and a started flag: a successful start gives kStarted and
// kTrue, a successful stop kStopped and kFalse. Record and cache are touched only after one of the
// two is established.
void WK_AssignedOrdersDetails::refreshUI(const Notification& notification) {
  const PlistDictionaryPtr message = notification.object.dictionary();
  PlistValue action;
  PlistValue started;
  if (message && isText(message->get(names::kStartSegment), names::kSuccess)) {
    action = names::kStarted;
    // A message with a start entry is judged by that entry alone; if the start did not succeed, a
    // successful end entry beside it does not count as a stop.
    started = names::kTrue;
  } else if (message && !hasKey(message, names::kStartSegment) &&
             isText(message->get(names::kEndSegment), names::kSuccess)) {
    action = names::kStopped;
    started = names::kFalse;
  } else {
    // Not done on the phone: record and cache stay as they are.
    logf("Segment {}: the phone did not start or stop it: {}", segmentName(dict_),
         describe(notification.object));
    // Redrawn although nothing changed, because loadview restores the observation that ended when
    // this outcome was claimed.
    loadview();
    return;
  }
  if (isOtherSegmentStarted_) updateordersArray();
  auto state = extensionState();
  updateordersArraywithdict(dict_, action, state ? state->soarray() : nullptr);
  dict_->set(names::kAction, action);
  dict_->set(names::kIsSegmentStarted, started);
  // Applies only when the screen was opened from the started task and the segment was stopped. The
  // early return skips the redraw, as the screen is being left.
  if (state && state->isStartedTaskClicked() && isText(action, names::kStopped)) {
    // The task the home screen showed is no longer under way.
    EventCenter::defaultCenter().postNotificationName(
        names::kDisplayMessage,
        PlistDictionary::make({{names::kMsg, localizedText("NoStartedTaskMessage")}}));
    popToRootController();
    return;
  }
  loadview();
}

// ---- Order actions ----

void WK_AssignedOrdersDetails::openPendingAnswer() {
  if (auto state = extensionState()) {
    // The record is set before the flag is cleared; the other way round, an answer arriving in
    // between could be claimed against the previous record.
    state->setTempdict(dict_);
    state->setIsupdated(false);
  }
}

void WK_AssignedOrdersDetails::Button1Clicked() {
  openPendingAnswer();
  // The choice follows the entry drawButtons stored, compared with the localised title. Anything
  // but "Start", also a missing entry, is sent as a stop.
  if (isText(buttonsdict_->get("Button1"), localizedText("Start"))) {
    auto state = extensionState();
    const PlistDictionaryPtr employee = state ? state->empdict() : nullptr;
    // Being clocked in is a condition for starting only; a stop goes out without this check.
    if (!boolReading(employee ? employee->get(names::kIsClockedIn) : PlistValue())) {
      showAlertwithDict(clockInAlert());
      return;
    }
    sendSegmentRequest(names::kStartSegment);
    return;
  }
  sendSegmentRequest(names::kEndSegment);
}

// The message has a single entry: key names the request and its value is the whole record.
// refreshUI later handles the outcome.
void WK_AssignedOrdersDetails::sendSegmentRequest(std::string_view key) {
  auto session = PhoneSession::defaultSession();
  if (!session) {
    logf("{}: no phone session", key);
    return;
  }
  // The outcome comes as its own phone message; the reply and errors are only logged.
  session->sendMessage(
      PlistDictionary::make({{std::string(key), dict_}}),
      [](PlistDictionaryPtr reply) { logLine(describe(reply)); },
      [](const PhoneError& error) { logLine(error.describe()); });
}

// Only asks for confirmation; the record stays unchanged until showAlert receives the phone's
// answer. The pending answer is opened beforehand because the confirmed alert is itself the
// request.
void WK_AssignedOrdersDetails::Button2Clicked() {
  openPendingAnswer();
  showAlertwithDict(confirmationAlert(OrderAction::kAccept, dict_));
}

void WK_AssignedOrdersDetails::Button3Clicked() {
  openPendingAnswer();
  showAlertwithDict(confirmationAlert(OrderAction::kReject, dict_));
}

void WK_AssignedOrdersDetails::Button4Clicked() {
  openPendingAnswer();
  // Button4 has two meanings, told apart by its stored entry. Only "Complete" completes; any other
  // entry, or none, leads to the release confirmation.
  const bool complete = isText(buttonsdict_->get("Button4"), localizedText("Complete"));
  showAlertwithDict(
      confirmationAlert(complete ? OrderAction::kComplete : OrderAction::kRelease, dict_));
}

}  // namespace kestrava
