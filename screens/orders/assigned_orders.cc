// The assigned orders list: page requests, the cached page, drawing and paging.
#include "screens/orders/assigned_orders.h"

#include <string>
#include <utility>

#include "core/extension.h"
#include "core/localized_text.h"
#include "core/log.h"
#include "core/phone_session/phone_session.h"
#include "core/protocol_names.h"
#include "core/readings.h"
#include "screens/common/order_records.h"
#include "screens/common/order_row_text.h"
#include "screens/orders/orders_page.h"

namespace kestrava {
namespace {

constexpr double kNoOrdersFontSize = 15;

std::shared_ptr<ExtensionDelegate> extensionState() {
  return WKExtension::sharedExtension().delegate();
}

// A disabled button turns sand whatever its own colour, so the caller passes only the enabled
// colour.
void setPagingButton(WKInterfaceButton& button, bool enabled, Color enabledColor) {
  button.setBackgroundColor(enabled ? enabledColor : palette::kSand);
  button.setEnabled(enabled);
}

}  // namespace

AssignedOrders::AssignedOrders() = default;
AssignedOrders::~AssignedOrders() = default;

// ---- Lifecycle ----

void AssignedOrders::awakeWithContext(const PlistValue& context) {
  WatchKit_common::awakeWithContext(context);
  pageindex_ = 1;
  temppageindex_ = 1;
  // Emptying the cache before the first request keeps willActivate from drawing a list left by an
  // earlier visit. Only an existing list is replaced; with none, willActivate has nothing to draw
  // either.
  if (auto state = extensionState()) {
    if (state->soarray()) state->setSoarray(PlistArray::makeEditable());
  }
  PreviousButton->setHidden(true);
  NextButton->setHidden(true);
  getAssignedOrderswithindex(pageindex_);
}

void AssignedOrders::willActivate() {
  auto state = extensionState();
  // From here on the rows and the segue use the cached copies, which carry the changes made on the
  // detail screen, instead of the records as the phone sent them.
  ordersarray_ = state ? state->soarray() : nullptr;
  if (ordersarray_ && !ordersarray_->empty()) loadview(ordersarray_);
  WatchKit_common::willActivate();
}

void AssignedOrders::didDeactivate() {
  WatchKit_common::didDeactivate();
}

PlistValue AssignedOrders::contextForSegueWithIdentifier(std::string_view, WKInterfaceTable&,
                                                         std::size_t rowIndex) {
  // The detail screen reads this flag after a stop: set, it returns to the root screen; cleared
  // here, it stays open and redraws.
  if (auto state = extensionState()) state->setIsStartedTaskClicked(false);
  // Without a list the record is absent. It is still handed on, and the detail screen then opens
  // with an empty record.
  const PlistValue record = ordersarray_ ? ordersarray_->at(rowIndex) : PlistValue();
  if (record.isAbsent()) logf("AssignedOrders: row {} has no order record", rowIndex);
  return record;
}

// ---- Page requests ----

void AssignedOrders::getAssignedOrderswithindex(std::int64_t index) {
  addloader();
  requestedPage_ = index;
  auto message = PlistDictionary::make({{names::kServiceCall, names::kGetServiceOrders},
                                        {names::kPageIndex, std::to_string(index)}});
  // One page per request: the observation ends where the page arrives, before it is drawn.
  observeOnceOnMain(names::kDisplayServiceOrders, nullptr, &AssignedOrders::setupTable);
  const bool sent = request<AssignedOrders>(
      std::move(message),
      [](AssignedOrders& self, const PlistDictionaryPtr& reply) {
        self.removeloader();
        if (hasKey(reply, names::kNoInternetTitle)) self.requestFailed(true);
      },
      [](AssignedOrders& self, const PhoneError& error) {
        logf("getAssignedOrderswithindex : {}", error.describe());
        self.removeloader();
        self.requestFailed(false);
      });
  if (!sent) {
    logLine("getAssignedOrderswithindex : no phone session");
    removeloader();
    requestFailed(false);
  }
}

void AssignedOrders::requestFailed(bool noInternet) {
  // Takes back the step NextClicked or PrevClicked made in advance. With page 3 shown, Next sets
  // pageindex_ to 4; on failure it returns to 3, so the next tap asks for 4 again and not 5.
  pageindex_ = shownPage_;
  if (noInternet) {
    NoInternetAlert();
    return;
  }
  // The page may still come (the observation stays); until then the technician can page again
  // from the page shown, an empty one too.
  drawPagingButtons();
}

// Replaces the page as a whole: cache first, then page numbers, then the drawing. loadview
// compares pageindex_ with the page count, so the numbers must be set before it runs.
void AssignedOrders::setupTable(const Notification& notification) {
  stopObserving(names::kDisplayServiceOrders);
  auto message = notification.object.dictionary();
  // A message that is not a dictionary is treated like one without orders: orderRecords gets an
  // absent value.
  PlistArrayPtr records =
      orderRecords(message ? message->get(names::kOrders) : PlistValue(), names::kOrders);
  auto cache = PlistArray::makeEditable();
  // The cache gets editable copies, so later changes by the detail screen do not reach into the
  // records of the notification.
  for (const auto& record : records->items()) cache->append(record.dictionary()->mutableCopy());
  if (auto state = extensionState()) state->setSoarray(cache);
  // The page number comes from the request, not from the message. After a failed request
  // pageindex_ was set back, so a page that still arrives late moves it forward again here.
  pageindex_ = requestedPage_;
  shownPage_ = requestedPage_;
  ordersarray_ = records;
  loadview(records);
  removeloader();
}

// ---- Drawing ----

void AssignedOrders::loadview(const PlistArrayPtr& records) {
  const std::size_t count = records ? records->size() : 0;
  if (count == 0) {
    OrderTable->setNumberOfRows(1, kRowType);
    OrderTable->setHidden(true);
    NoOrdersFound->setHidden(false);
    NoOrdersFound->setAttributedText(
        {{localizedText("NoOrdersMessage"), kNoOrdersFontSize, palette::kWhite}});
    return;
  }
  // A page with records shows the table, also after an empty page was drawn.
  OrderTable->setHidden(false);
  NoOrdersFound->setHidden(true);
  OrderTable->setNumberOfRows(count, kRowType);
  const PlistDictionaryPtr first = records->at(0).dictionary();
  // The total is read from the page's first record and kept as text without whitespace;
  // drawPagingButtons derives the number of pages from it, so it must be set before that call.
  pagecounter_ = removewhitespace(orderValueText(names::kTotalRecords, 0, false, first));
  for (std::size_t i = 0; i < count; ++i) {
    auto row = OrderTable->rowControllerAtIndex<AssignedOrderRowController>(i);
    // A row without a controller is skipped, and the rows after it keep their index, so a tapped
    // row still matches its record.
    if (!row) continue;
    const PlistDictionaryPtr record = records->at(i).dictionary();
    // An action without a colour leaves the row's background untouched.
    if (auto color = rowColor(record ? record->get(names::kAction) : PlistValue())) {
      row->ActionBackground->setBackgroundColor(*color);
    }
    row->DataLabel->setAttributedText(assignedOrderRowText(record, i));
  }
  drawPagingButtons();
}

// Needs pagecounter_ and pageindex_ to be current. With 3 pages, page 1 enables only Next, page 2
// both, and page 3 only Previous.
void AssignedOrders::drawPagingButtons() {
  // Both are shown first because awakeWithContext, or an earlier list of a single page, may have
  // hidden them.
  PreviousButton->setHidden(false);
  NextButton->setHidden(false);
  const std::int64_t pages = pageCount(pagecounter_);
  setPagingButton(*NextButton, pages > pageindex_, palette::kGreen);
  setPagingButton(*PreviousButton, pageindex_ != 1, palette::kRed);
  if (pages == 1) {
    PreviousButton->setHidden(true);
    NextButton->setHidden(true);
  }
}

// ---- Paging ----

void AssignedOrders::NextClicked() {
  NextButton->setEnabled(false);
  PreviousButton->setEnabled(false);
  // The increment comes before the call, so the request already carries the new page number.
  getAssignedOrderswithindex(++pageindex_);
}

// Does not check for page 1 itself; drawPagingButtons keeps Previous disabled there, so the index
// does not fall below 1 through a tap.
void AssignedOrders::PrevClicked() {
  NextButton->setEnabled(false);
  PreviousButton->setEnabled(false);
  getAssignedOrderswithindex(--pageindex_);
}

// ---- Busy state ----

void AssignedOrders::addloader() {
  setBusy(true);
}

void AssignedOrders::removeloader() {
  setBusy(false);
}

}  // namespace kestrava
