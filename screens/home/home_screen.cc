// The home screen: configuration handshake, started task, row taps, menu button and messages.
#include "screens/home/home_screen.h"
#include "core/protocol_names.h"

#include <utility>

#include "core/extension.h"
#include "core/localized_text.h"
#include "core/log.h"
#include "core/phone_session/phone_session.h"
#include "core/readings.h"
#include "screens/common/order_records.h"
#include "screens/common/order_row_text.h"

namespace kestrava {
namespace {

std::shared_ptr<ExtensionDelegate> extensionState() {
  return WKExtension::sharedExtension().delegate();
}

PlistDictionaryPtr messageDict(std::string text) {
  return PlistDictionary::make({{names::kGetStartedTaskMsg, std::move(text)}});
}

}  // namespace

InterfaceController::InterfaceController() = default;
InterfaceController::~InterfaceController() = default;

bool InterfaceController::isLoggedIn() const {
  auto state = extensionState();
  return state && state->empdict() && state->isLogin();
}

// ---- Lifecycle ----

void InterfaceController::awakeWithContext(const PlistValue& context) {
  WatchKit_common::awakeWithContext(context);
  observeOnMain(names::kDisplayMessage, &InterfaceController::DisplayMessage);
  // Renewed where each notification arrives, as it always has been.
  observeOnMain(names::kPushNotificationArrived, &InterfaceController::DisplayNotification,
                Observation::renewedWhereItArrives());
  observeOnMain<InterfaceController>(names::kPushNotificationArrivedinBackgroundMode,
                                     &InterfaceController::getServiceOrder);
  isFirstLoad_ = true;
  if (auto state = extensionState()) state->setHasappstarted(true);
  getData();
}

void InterfaceController::willActivate() {
  notificationdetails_ = false;
  openedAbove_ = false;
  Menubutton->setBackgroundColor(palette::kRed);
  WatchKit_common::willActivate();
  auto state = extensionState();
  if (!isFirstLoad_ && isLoggedIn() && state && !state->isNotificationReceived()) {
    orderTable->setNumberOfRows(0, kRowType);
    callStartedTask();
  }
}

void InterfaceController::didDeactivate() {
  WatchKit_common::didDeactivate();
}

// ---- Configuration handshake ----

void InterfaceController::getData() {
  addloader();
  observeOnMain<InterfaceController>(
      names::kRestartWatch, [](InterfaceController& self, const Notification&) { self.getData(); });
  const bool sent = request<InterfaceController>(
      PlistDictionary::make({{names::kGetConfig, names::kGetdata}}),
      [](InterfaceController& self, const PlistDictionaryPtr& reply) {
        self.handleConfigReply(reply);
      },
      [](InterfaceController& self, const PhoneError& error) {
        logLine(error.describe());
        self.removeloader();
        self.showMessage(localizedText("WatchMsg"));
      },
      &applyConfigReply);
  if (!sent) {
    logLine("GetConfig: no phone session");
    removeloader();
    postToMain<InterfaceController>(
        [](InterfaceController& self) { self.showMessage(localizedText("WatchMsg")); });
  }
}

namespace {

// configReplyLogsIn is true for a reply that logs the technician in: no "no internet" answer,
// the settings there, and "isLoggedIn" not "No".
bool configReplyLogsIn(const PlistDictionaryPtr& reply) {
  return !hasKey(reply, names::kNoInternetTitle) && hasKey(reply, names::kSettingsObj) &&
         !isText(reply->get(names::kIsLoggedIn), names::kNo);
}

}  // namespace

// Runs on the delivery thread, in line with the dispatch of phone messages on the same thread:
// the extension state is written here, before the screen hears of the reply on the main thread.
void InterfaceController::applyConfigReply(const PlistDictionaryPtr& reply) {
  if (!configReplyLogsIn(reply)) return;
  if (auto state = extensionState()) {
    // No menu reload here: the screen goes on to the started task or opens the menu itself.
    state->setIsLogin(boolReading(reply->get(names::kIsLoggedIn)));
    state->applyEmployeeReply(*reply);
    state->setIsAllButtonsDisabled(boolReading(reply->get(names::kIsAllButtonsDisabled)));
  }
}

// Main thread; applyConfigReply has run.
void InterfaceController::handleConfigReply(const PlistDictionaryPtr& reply) {
  removeloader();
  if (hasKey(reply, names::kNoInternetTitle)) {
    NoInternetAlert();
    return;
  }
  if (!hasKey(reply, names::kSettingsObj)) {
    showMessage(localizedText("WatchMsg"));
    return;
  }
  if (isText(reply->get(names::kIsLoggedIn), names::kNo)) {
    showMessage(localizedText("WatchLogoutMsg"));
    return;
  }
  if (isFirstLoad_) {
    callStartedTask();
  } else {
    openMenu();
  }
}

// ---- Started task ----

void InterfaceController::callStartedTask() {
  auto session = PhoneSession::defaultSession();
  if (!session || !session->isReachable()) {
    startParentappAlert();
    return;
  }
  // Added, not renewed: a request still in flight keeps its registration, and the answer folds
  // them back into one where it arrives.
  observeOnMain(names::kDisplayStartedTask, &InterfaceController::setupTable,
                Observation::renewedWhereItArrives().addedBesideOthers());
  addloader();
  request<InterfaceController>(
      PlistDictionary::make({{names::kMenuAction, names::kGetStartedTask}}),
      [](InterfaceController& self, const PlistDictionaryPtr& reply) {
        self.handleStartedTaskReply(reply);
      },
      [](InterfaceController& self, const PhoneError& error) {
        logLine(error.describe());
        self.removeloader();
        self.stopObserving(names::kDisplayStartedTask);
      });
}

void InterfaceController::handleStartedTaskReply(const PlistDictionaryPtr& reply) {
  removeloader();
  if (hasKey(reply, names::kNoInternetTitle)) {
    showMessage(localizedText("AMNoInternet"));
  } else {
    openMenu();
  }
}

void InterfaceController::setupTable(const Notification& notification) {
  auto dict = notification.object.dictionary();
  if (!dict) {
    logf("DisplayStartedTask without a message: {}", describe(notification.object));
    return;
  }
  setupTablewithdict(dict);
}

void InterfaceController::setupTablewithdict(const PlistDictionaryPtr& dict) {
  removeloader();
  // A registration renewed where the event arrives, so that a second one added by an earlier
  // callStartedTask does not show the same started task twice.
  observeOnMain(names::kDisplayStartedTask, &InterfaceController::setupTable,
                Observation::renewedWhereItArrives());
  const PlistDictionaryPtr d = dict ? dict : PlistDictionary::make();
  const PlistValue message = d->get(names::kGetStartedTaskMsg);
  if (const std::string* text = message.string(); text && !text->empty()) {
    canDisplayDetails_ = false;
    DataLabel->setHidden(false);
    orderTable->setHidden(true);
    DataLabel->setAttributedText({{*text, 15, palette::kWhite}});
    return;
  }
  DataLabel->setHidden(true);
  orderTable->setHidden(false);
  canDisplayDetails_ = true;
  PlistArrayPtr list = orderRecords(d->get(names::kGetStartedTask), names::kGetStartedTask);
  auto copies = PlistArray::makeEditable();
  for (const auto& item : list->items()) {
    auto copy = item.dictionary()->mutableCopy();
    copy->set(names::kAction, names::kStarted);
    copy->set(names::kIsSegmentStarted, names::kTrue);
    copies->append(copy);
  }
  if (auto state = extensionState()) state->setSoarray(copies);
  ordersarray_ = list;
  loadview(list);
}

void InterfaceController::loadview(const PlistArrayPtr& list) {
  const std::size_t count = list ? list->size() : 0;
  orderTable->setNumberOfRows(count, kRowType);
  for (std::size_t i = 0; i < count; ++i) {
    auto row = orderTable->rowControllerAtIndex<AssignedOrderRowController>(i);
    if (!row) continue;
    row->ActionBackground->setBackgroundColor(palette::kOrange);
    row->DataLabel->setAttributedText(orderRowText(list->at(i).dictionary(), i));
  }
  auto state = extensionState();
  const bool reopen = state && state->isStartedTaskClicked();
  if ((reopen || notificationdetails_) && count > 0) tableDidSelectRowAtIndex(*orderTable, 0);
}

void InterfaceController::tableDidSelectRowAtIndex(WKInterfaceTable&, std::size_t rowIndex) {
  if (!canDisplayDetails_) return;
  const PlistValue record = ordersarray_ ? ordersarray_->at(rowIndex) : PlistValue();
  if (record.isAbsent()) {
    logf("row {} has no order record", rowIndex);
    return;
  }
  if (auto state = extensionState()) {
    state->setIsStartedTaskClicked(true);
    state->setIsNotificationReceived(false);
  }
  openedAbove_ = true;
  pushControllerWithName(kDetailsIdentifier, record);
}

// ---- Menu button and messages ----

void InterfaceController::MenuClicked() {
  isFirstLoad_ = false;
  if (auto state = extensionState()) {
    state->setIsNotificationReceived(false);
    state->setIsStartedTaskClicked(false);
  }
  if (isLoggedIn()) {
    openMenu();
  } else {
    getData();
  }
}

void InterfaceController::DisplayMessage(const Notification& notification) {
  auto object = notification.object.dictionary();
  const PlistValue msg = object ? object->get(names::kMsg) : PlistValue();
  const std::string* text = msg.string();
  if (!text || text->empty()) return;
  showMessage(*text);
}

void InterfaceController::showMessage(std::string text) {
  setupTablewithdict(messageDict(std::move(text)));
}

void InterfaceController::openMenu() {
  // The menu in view already is the one the technician asked for; a second copy on top of it
  // would take two backs to leave.
  if (auto state = extensionState(); state && state->isMenuOpen()) return;
  // The menu opens on top of the home screen. With screens this one opened still above it (the
  // technician went on from the menu, to the orders list say), a phone-ordered restart leaves
  // them as they are: another menu on top of them each time would pile up screens without end.
  if (openedAbove_) return;
  openedAbove_ = true;
  pushControllerWithName(kMenuIdentifier);
}

// ---- Busy state ----

void InterfaceController::addloader() {
  setBusy(true);
}

void InterfaceController::removeloader() {
  setBusy(false);
}

}  // namespace kestrava
