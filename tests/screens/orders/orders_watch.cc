// The headless watch fixture of the order screen tests.
#include "tests/screens/orders/orders_watch.h"

#include <utility>

namespace kestrava::test_support {

// Builds the phone's order messages and turns user actions into calls on the headless host.
// segment makes one record, segments a numbered series and page wraps records into a message,
// which showPage delivers after an empty reply to the waiting request. openList and openDetails
// combine these steps and finish by draining newRequests, so a test then sees just the requests it
// causes itself. The tap helpers settle before they return, so what is read next includes the
// effect of the tap.
PlistDictionaryPtr segment(std::string no, std::string segmentNo, PlistValue action,
                           PlistDictionary::Entries extra) {
  PlistDictionary::Entries entries{
      {"ServiceOrderNo", std::move(no)},
      {"ServiceOrderSegmentNo", std::move(segmentNo)},
      {"IsSegmentStarted", "false"},
      {"ServiceOrderStatus", "Dispatched"},
      {"EstimatedStartTime", "2024-03-15T14:05:00"},
      {"EstimatedEndTime", "2024-03-15T16:30:00"},
      {"EstimatedStartTimeString", "03/15/2024 02:05:59 PM"},
      {"EstimatedEndTimeString", "03/15/2024 04:30:00 PM"},
      {"PromiseDate", "03/20/2024"},
      {"JobDescription", "Pump overhaul"},
      {"ModelDescription", "XR-200"},
      {"Customer", "Acme Mills"},
      {"DisplayWorksiteAddress", "1 Main St, Tulsa, OK"},
      {"WorksiteAddress", PlistDictionary::make({{"City", "Tulsa"}, {"State", "OK"}})}};
  // The action is entered before extra is applied, so an Action in extra wins over the argument.
  if (action.isPresent()) entries["Action"] = std::move(action);
  for (auto& [key, value] : extra) {
    if (value.isAbsent()) {
      entries.erase(key);
    } else {
      entries[key] = value;
    }
  }
  return PlistDictionary::fromEntries(std::move(entries));
}

PlistDictionaryPtr page(std::vector<PlistDictionaryPtr> records, std::optional<std::string> total) {
  std::vector<PlistValue> items;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The total goes into a copy, so the caller's record stays as it was and can still be
    // compared. Without records the total is dropped.
    if (i == 0 && total) {
      auto first = records[0]->mutableCopy();
      first->set("TotalRecords", *total);
      items.emplace_back(first);
    } else {
      items.emplace_back(records[i]);
    }
  }
  return PlistDictionary::make({{"Orders", PlistArray::make(std::move(items))}});
}

std::vector<PlistDictionaryPtr> segments(std::size_t first, std::size_t count,
                                         std::string_view action) {
  std::vector<PlistDictionaryPtr> out;
  // For example, first 20 and count 2 give the numbers 4711020 and 4711021.
  for (std::size_t i = first; i < first + count; ++i) {
    out.push_back(segment(std::to_string(4711000 + i), "1", std::string(action)));
  }
  return out;
}

PlistDictionaryPtr pageRequest(std::string_view index) {
  return PlistDictionary::make(
      {{"ServiceCall", "GetServiceOrders"}, {"PageIndex", std::string(index)}});
}

void OrdersWatch::openList(PlistDictionaryPtr config) {
  startLoggedIn(std::move(config));
  tapButton("menubutton3");
  ASSERT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava", "AssignedOrders"}));
  newRequests();
}

void OrdersWatch::showPage(PlistDictionaryPtr pageMessage) {
  reply(PlistDictionary::make());
  phoneSends(std::move(pageMessage));
}

void OrdersWatch::openDetails(PlistDictionaryPtr record, PlistDictionaryPtr config) {
  openList(std::move(config));
  showPage(page({std::move(record)}, "1"));
  tapRow("OrderTable", 0);
  ASSERT_NE(details(), nullptr);
  newRequests();
}

void OrdersWatch::tapButton(std::string_view name) {
  auto result = host_->tapButton(name);
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_TRUE(result.ok()) << result.error;
  settle();
}

void OrdersWatch::tapRow(std::string_view table, std::size_t row) {
  auto result = host_->tapTableRow(table, row);
  ASSERT_TRUE(result.ok()) << result.error;
  settle();
}

void OrdersWatch::goBack() {
  auto result = host_->goBack();
  ASSERT_TRUE(result.ok()) << result.error;
  settle();
}

std::shared_ptr<AssignedOrders> OrdersWatch::list() const {
  // The search runs from the top of the stack down, so the list is also found beneath the detail
  // screen. The test comes before the decrement, so the index does not wrap below 0 and an empty
  // stack gives null.
  for (std::size_t i = host_->stackSize(); i-- > 0;) {
    if (auto s = host_->screenAs<AssignedOrders>(i)) return s;
  }
  return nullptr;
}

std::shared_ptr<WK_AssignedOrdersDetails> OrdersWatch::details() const {
  // Only the top screen counts: with the list in view, or another screen on top, the result is
  // null.
  return std::dynamic_pointer_cast<WK_AssignedOrdersDetails>(host_->topScreen());
}

std::vector<RowSnapshot> OrdersWatch::rows(std::string_view table) const {
  return topObject(table).rows;
}

}  // namespace kestrava::test_support
