// WatchKit_common: the base of every interactive screen. It gives each screen the same reaction
// to a reset, the standard alerts, the paired-phone check, the request sender with its busy
// markers, the alert presenter, the order list maintenance and the text forwarders.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_center.h"
#include "core/plist_value.h"
#include "core/request_sender.h"
#include "screens/common/interface/interface_controller.h"

namespace kestrava {

// WatchKit_common is owned by a std::shared_ptr (the watch host makes screens that way) and lives
// on the main thread: its event registrations (observeOnMain, observeOnceOnMain) end with the
// screen and run their handlers there, and replies reach it there. Screens that override
// awakeWithContext call the base's first.
//
//   class MenuController : public WatchKit_common { ... };
class WatchKit_common : public WKInterfaceController, public BusyMarkers {
 public:
  WatchKit_common();
  ~WatchKit_common() override;

  // awakeWithContext registers this screen for "ResetWatch" (resetwatch). Main thread.
  void awakeWithContext(const PlistValue& context) override;

  // resetwatch renews the screen's one "ResetWatch" registration, posts "DisplayMessage" with the
  // event's object, and queues the return to the home screen. The registration does the same
  // with the first two steps where the event arrives (the phone session's delivery thread when the
  // phone ordered the reset) and the return on the main thread. Main thread.
  void resetwatch(const Notification& notification);

  // startParentappAlert: "Warning" / the text of "WatchMsg", one button. NoInternetAlert: the
  // texts of "ATNoInternet" / "AMNoInternet", one button, whose "OK" resets the watch. Any thread.
  void startParentappAlert();
  void NoInternetAlert();

  // isSessionPaired queues a check of whether the phone can be reached and calls completion with
  // the answer on the main thread, never before isSessionPaired has returned. Nothing runs if the
  // screen is gone by then. Any thread.
  void isSessionPaired(std::function<void(bool reachable)> completion);

  // The text forwarders: exactly NewCommon's results. Any thread.
  std::optional<std::string> getValueFromDictionaryforKey(std::string_view key, std::int64_t index,
                                                          bool desc, bool lineBreak,
                                                          const PlistDictionaryPtr& dict) const;
  std::string removewhitespace(std::string_view text) const;

  // showAlertwithDict presents an AlertSpec through the alert presenter on this screen; its
  // buttons' requests go through this screen's sender. Any thread.
  void showAlertwithDict(const PlistDictionaryPtr& alert);

  // sendMessagetoWatchappwithDict is the common request sender with this screen's busy markers.
  // Main thread.
  void sendMessagetoWatchappwithDict(PlistDictionaryPtr request);

  // Order list maintenance on the extension's soarray (see order_list_maintenance.h). Thread of
  // the caller.
  void updateordersArraywithdict(const PlistDictionaryPtr& dict, const PlistValue& action,
                                 const PlistArrayPtr& array);
  void updateordersArray();
  std::optional<PlistDate> getUTCdatefromstring(const PlistValue& text) const;

  // addloader and removeloader (BusyMarkers) do nothing here; a screen that wants a visible busy
  // state overrides them, for example with setBusy. Main thread, as every call to them is.

 private:
  void observeResetWatch();
};

}  // namespace kestrava
