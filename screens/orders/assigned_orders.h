// AssignedOrders: the paged list of the service-order segments assigned to the technician,
// twenty to a page, each row coloured by its state; a row opens the order detail screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/event_center.h"
#include "core/plist_value.h"
#include "screens/common/watchkit_common.h"

namespace kestrava {

// AssignedOrders asks the phone for one page at a time and keeps the page it receives as the
// extension's soarray (editable copies), which the detail screen updates; every activation
// redraws from that cache. Taps, lifecycle calls, drawing and the screen's own state are on the
// main thread; the page request's reply and error handlers hand their work over to it.
class AssignedOrders : public WatchKit_common {
 public:
  static constexpr std::string_view kClassName = "AssignedOrders";
  static constexpr std::string_view kRowType = "AssignedOrderRowController";

  AssignedOrders();
  ~AssignedOrders() override;

  // ---- Lifecycle (main thread) ----

  // awakeWithContext ignores the context: page 1, cache emptied, paging buttons hidden, page 1
  // requested.
  void awakeWithContext(const PlistValue& context) override;
  // willActivate redraws the cached page, if it holds records.
  void willActivate() override;
  void didDeactivate() override;
  // contextForSegueWithIdentifier clears isStartedTaskClicked and gives the row's record.
  PlistValue contextForSegueWithIdentifier(std::string_view segueIdentifier,
                                           WKInterfaceTable& table, std::size_t rowIndex) override;

  // ---- The list (main thread) ----

  // getAssignedOrderswithindex asks the phone for page index; the page arrives as the
  // "DisplayServiceOrders" event. A reply with "NoInternetTitle", or a failed request, leaves
  // pageindex at the page shown.
  void getAssignedOrderswithindex(std::int64_t index);
  // setupTable caches and draws the page of a "DisplayServiceOrders" event (the request's one
  // observation hands it over from where it arrives).
  void setupTable(const Notification& notification);
  // loadview draws records and sets the paging buttons; an empty list shows the no-orders text.
  void loadview(const PlistArrayPtr& records);
  // NextClicked and PrevClicked disable both paging buttons and request the next or previous
  // page.
  void NextClicked();
  void PrevClicked();

  // Busy state: a short "…" while a page is requested.
  void addloader() override;
  void removeloader() override;

  // ---- Own state (main thread) ----
  std::int64_t pageindex() const { return pageindex_; }
  void setPageindex(std::int64_t value) { pageindex_ = value; }
  std::int64_t temppageindex() const { return temppageindex_; }
  void setTemppageindex(std::int64_t value) { temppageindex_ = value; }
  const PlistArrayPtr& ordersarray() const { return ordersarray_; }
  void setOrdersarray(PlistArrayPtr value) { ordersarray_ = std::move(value); }
  const std::string& pagecounter() const { return pagecounter_; }
  void setPagecounter(std::string value) { pagecounter_ = std::move(value); }

  Outlet<WKInterfaceLabel> NoOrdersFound{*this, "NoOrdersFound"};
  Outlet<WKInterfaceTable> OrderTable{*this, "OrderTable"};
  Outlet<WKInterfaceButton> PreviousButton{*this, "PreviousButton"};
  Outlet<WKInterfaceButton> NextButton{*this, "NextButton"};

 private:
  void drawPagingButtons();
  // requestFailed: the page asked for will not come; Next and Previous count from the page shown.
  void requestFailed(bool noInternet);

  std::int64_t pageindex_ = 1;
  std::int64_t temppageindex_ = 1;
  PlistArrayPtr ordersarray_;
  std::string pagecounter_;
  // requestedPage_ is the page of the request under way; shownPage_ the page last drawn from a
  // page message (1 before any).
  std::int64_t requestedPage_ = 1;
  std::int64_t shownPage_ = 1;
};

}  // namespace kestrava
