// PhoneRules: the companion phone's data and the rules by which it answers each kind of request
// of the watch and takes the operator's changes, as the real phone app keeps them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/plist_value.h"
#include "sim/stand_ins/phone_data_set.h"
#include "sim/stand_ins/watch_texts.h"

namespace kestrava::sim {

// PhoneStatus is what the operator's panel shows of the phone.
struct PhoneStatus {
  bool loggedIn = false;
  bool internetAvailable = true;
  bool reachable = true;
  bool clockedIn = false;
  bool mealStarted = false;
  std::size_t segmentCount = 0;
};

// SegmentSummary names one segment for the operator (for instance to pick one for a push).
struct SegmentSummary {
  std::string serviceOrderNo;
  std::string segmentNo;
  std::string action;
  std::string jobDescription;
  bool running = false;
};

// PhoneAnswer is what one request or operator action leads to: the reply (when there is a
// request) and the messages that follow it, in order.
struct PhoneAnswer {
  PlistDictionaryPtr reply;
  std::vector<PlistDictionaryPtr> messages;
};

// PhoneRules holds the phone's data set and state. Each request kind has its rule, which fills
// the answer and changes the data as the phone would; records it hands out are never changed
// afterwards (a change replaces the phone's record with a new one). Not thread-safe: the phone
// stand-in keeps it under its lock. Which rule a request goes to is routeRequest's business
// (phone_request_routing.h).
class PhoneRules {
 public:
  PhoneRules(PhoneDataSet data, std::shared_ptr<const WatchTexts> texts);

  // ---- The watch's requests, by what they ask ----
  void config(PhoneAnswer& out);
  void menu(const std::string& menuAction, PhoneAnswer& out);
  void page(const PlistValue& pageIndex, PhoneAnswer& out);
  // confirmed: the technician agreed to stop the segment under way.
  void startSegment(const PlistDictionaryPtr& asked, bool confirmed, PhoneAnswer& out);
  void endSegment(const PlistDictionaryPtr& asked, PhoneAnswer& out);
  // action is "Accepted", "Rejected", "Completed" or "Realesed".
  void segmentAction(const std::string& action, const PlistDictionaryPtr& request,
                     PhoneAnswer& out);
  void fetchOrder(const PlistDictionaryPtr& pushRecord, PhoneAnswer& out);
  void segmentTexts(const PlistDictionaryPtr& asked, PhoneAnswer& out);
  void saveSegmentTexts(const PlistDictionaryPtr& given, PhoneAnswer& out);

  // ---- The operator's changes ----
  // logIn logs the technician in and gives the login message.
  PlistDictionaryPtr logIn();
  // logOut logs the technician out and gives the reset message with the logged-out text.
  PlistDictionaryPtr logOut();
  // While the phone's internet is off every request is answered with "NoInternetTitle".
  void setInternetAvailable(bool available);
  bool internetAvailable() const;

  // ---- What the operator sees ----
  std::optional<PlistDictionaryPtr> record(const std::string& serviceOrderNo,
                                           const std::string& segmentNo) const;
  // pushPayload builds the remote notification that allocates the segment (or, not allocation,
  // takes it away); empty when there is no such segment.
  std::optional<PlistDictionaryPtr> pushPayload(const std::string& serviceOrderNo,
                                                const std::string& segmentNo,
                                                bool allocation) const;
  // status leaves reachable as it is: the link knows it, not the phone's data.
  PhoneStatus status() const;
  std::vector<SegmentSummary> segments() const;

 private:
  // What follows a reply that reports no internet, by what the request waited for.
  enum class Offline { kReplyOnly, kMenuAlert, kSegmentAlert, kTextAlert, kEmptyOrder };

  bool offline(PhoneAnswer& out, Offline followUp = Offline::kReplyOnly);
  bool loggedOut(PhoneAnswer& out);
  PlistDictionaryPtr loginData() const;
  PlistDictionaryPtr freshRecords() const;
  void startedTask(PhoneAnswer& out);
  PlistDictionaryPtr startNotice(std::string_view title, std::string message);
  PlistDictionaryPtr textsRecord(std::size_t index) const;

  std::string text(std::string_view key) const;
  bool clockedIn() const;
  void setClockedIn(bool in);
  bool canActivateSegments() const;
  std::optional<std::size_t> find(const std::string& serviceOrderNo,
                                  const std::string& segmentNo) const;
  std::optional<std::size_t> find(const PlistDictionaryPtr& record) const;
  std::optional<std::size_t> firstRunning() const;
  void stopRunningSegments();

  PhoneDataSet data_;
  const std::shared_ptr<const WatchTexts> texts_;
  bool loggedIn_;
  bool mealStarted_;
  bool internet_ = true;
  // The segment a meal break paused, resumed by "EndMealStartTask".
  std::optional<std::size_t> pausedSegment_;
};

}  // namespace kestrava::sim
