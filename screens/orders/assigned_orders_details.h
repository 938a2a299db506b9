// WK_AssignedOrdersDetails: one service-order segment in full, with the four action buttons
// (start or stop, accept, reject, complete or release), a two-row menu to the worksite and the
// segment texts, and the phone's answers applied to the record, the cached page and the screen.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/event_center.h"
#include "core/plist_value.h"
#include "screens/common/watchkit_common.h"
#include "screens/orders/answer_claim.h"

namespace kestrava {

// WK_AssignedOrdersDetails holds its own editable copy of the segment record (dict). A tap opens
// a pending answer (the extension's tempdict is this record, isupdated false); the first
// matching "showAlertAD" or "DisplayServiceOrderDetails" claims it. That guard (AnswerClaim, which
// the screen owns) runs where the event arrives (the phone session's delivery thread), reading
// and setting isupdated in one step; everything after it (record, cache, interface) runs on the
// main thread, as do taps and lifecycle calls.
class WK_AssignedOrdersDetails : public WatchKit_common {
 public:
  static constexpr std::string_view kClassName = "WK_AssignedOrdersDetails";
  static constexpr std::string_view kMenuRowType = "MenuTableRowController";
  static constexpr std::string_view kWorksiteIdentifier = "WorkSite";
  static constexpr std::string_view kSegmentTextIdentifier = "SegmentText";

  WK_AssignedOrdersDetails();
  ~WK_AssignedOrdersDetails() override;

  // ---- Lifecycle (main thread) ----

  // awakeWithContext takes an editable copy of the record (a context that is not a record gives
  // an empty one, logged) and observes "showAlertAD" for the screen's whole life.
  void awakeWithContext(const PlistValue& context) override;
  // willActivate redraws.
  void willActivate() override;
  void didDeactivate() override;
  // tableDidSelectRowAtIndex: row 0 opens "WorkSite", any other "SegmentText", with the record.
  void tableDidSelectRowAtIndex(WKInterfaceTable& table, std::size_t rowIndex) override;

  // loadview redraws the buttons, the detail text and the menu, and observes
  // "DisplayServiceOrderDetails". Main thread.
  void loadview();

  // ---- The phone's answers (main thread, after the guard claimed the answer) ----

  // showAlert applies an alert answer ("showAlertAD") and shows it.
  void showAlert(const Notification& notification);
  // refreshUI applies a start or stop outcome ("DisplayServiceOrderDetails").
  void refreshUI(const Notification& notification);

  // ---- Order actions (main thread) ----

  // Button1Clicked starts (when clocked in; else the clock-in alert) or stops the segment.
  void Button1Clicked();
  // Button2Clicked, Button3Clicked: the accept and reject confirmations.
  void Button2Clicked();
  void Button3Clicked();
  // Button4Clicked: the complete or the release confirmation, by the button's title.
  void Button4Clicked();

  // ---- Own state (main thread) ----
  // dict is made at waking and not replaced afterwards (see dict_).
  const PlistDictionaryPtr& dict() const { return dict_; }
  const PlistDictionaryPtr& buttonsdict() const { return buttonsdict_; }
  void setButtonsdict(PlistDictionaryPtr value) { buttonsdict_ = std::move(value); }
  bool isOtherSegmentStarted() const { return isOtherSegmentStarted_; }
  void setIsOtherSegmentStarted(bool value) { isOtherSegmentStarted_ = value; }

  Outlet<WKInterfaceButton> Button1{*this, "Button1"};
  Outlet<WKInterfaceButton> Button2{*this, "Button2"};
  Outlet<WKInterfaceButton> Button3{*this, "Button3"};
  Outlet<WKInterfaceButton> Button4{*this, "Button4"};
  Outlet<WKInterfaceTable> Menutable{*this, "Menutable"};
  Outlet<WKInterfaceLabel> DataLabel{*this, "DataLabel"};

 private:
  // openPendingAnswer is the bookkeeping of a tap: tempdict is this record, isupdated false.
  void openPendingAnswer();
  void drawButtons();
  void drawMenu();
  void sendSegmentRequest(std::string_view key);
  // showPhoneAlert shows an alert of the phone; confirming a start there counts as a new tap.
  void showPhoneAlert(const PlistDictionaryPtr& alert);

  // dict_ is set when the screen wakes and never replaced afterwards.
  PlistDictionaryPtr dict_;
  // The guard of both answers, shared with the registrations; it holds its own copy of the
  // segment's numbers, so it never reads dict_.
  std::shared_ptr<AnswerClaim> answerClaim_ = std::make_shared<AnswerClaim>();
  PlistDictionaryPtr buttonsdict_;
  bool isOtherSegmentStarted_ = false;
};

}  // namespace kestrava
