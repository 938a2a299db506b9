// OrdersWatch: the watch world with the means to open the assigned orders list and the order
// detail screen, send pages and read what they show.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screens/orders/assigned_orders.h"
#include "screens/orders/assigned_orders_details.h"
#include "tests/support/watch_world.h"

namespace kestrava::test_support {

// segment is an order segment as the phone lists it, with planned times the cache can match.
PlistDictionaryPtr segment(std::string no, std::string segmentNo, PlistValue action = "Unactioned",
                           PlistDictionary::Entries extra = {});

// page is the phone's orders-page message; total, when given, goes into the first record as
// "TotalRecords".
PlistDictionaryPtr page(std::vector<PlistDictionaryPtr> records,
                        std::optional<std::string> total = std::nullopt);
// segments makes count records numbered from first ("4711000"+i, segment "1").
std::vector<PlistDictionaryPtr> segments(std::size_t first, std::size_t count,
                                         std::string_view action = "Unactioned");

// The request of a page, and of a start or stop.
PlistDictionaryPtr pageRequest(std::string_view index);

class OrdersWatch : public WatchWorld {
 protected:
  // openList logs in and opens the list from the menu; the page 1 request is left unanswered.
  // Requests so far are forgotten.
  void openList(PlistDictionaryPtr config = loginConfig());
  // showPage answers the list's page request with an empty reply and sends the page.
  void showPage(PlistDictionaryPtr pageMessage);
  // openDetails opens the detail screen for record from the list (as the only record of a page)
  // and forgets the requests so far.
  void openDetails(PlistDictionaryPtr record, PlistDictionaryPtr config = loginConfig());

  void tapButton(std::string_view name);
  void tapRow(std::string_view table, std::size_t row);
  void goBack();

  std::shared_ptr<AssignedOrders> list() const;
  std::shared_ptr<WK_AssignedOrdersDetails> details() const;
  // rows gives the rows of a table of the top screen.
  std::vector<RowSnapshot> rows(std::string_view table) const;
  std::optional<AlertSnapshot> alert() const { return snap().alert; }
};

}  // namespace kestrava::test_support
