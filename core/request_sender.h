// The common request sender of every screen: sends a request to the phone, applies the fresh
// employee and settings records of its reply, and logs a failure.
#pragma once

#include <memory>

#include "core/plist_value.h"

namespace kestrava {

// BusyMarkers are a screen's busy state around a request: addloader when it starts one,
// removeloader when the answer or the failure arrives. They do nothing unless a screen adds a
// visible busy state. Both are called on the main thread only.
class BusyMarkers {
 public:
  virtual ~BusyMarkers();
  virtual void addloader() {}
  virtual void removeloader() {}
};

// sendMessagetoWatchappwithDict hands request to the default phone session and returns at once.
// The reply (on the delivery thread) stores "EmployeeObj", "SettingsObj", "isMealStarted",
// "google_api_key" and "google_language" into the extension state when it has "EmployeeObj",
// then posts "reloadmenu" while the menu is open. A failure logs the error and queues sender's
// removeloader for the main thread, where sender is locked (nothing runs if it is gone by then).
// Nothing is retried.
//
//   sendMessagetoWatchappwithDict(PlistDictionary::make({{"MenuAction", "ClockIn"}}),
//                                 weak_from_this());
void sendMessagetoWatchappwithDict(PlistDictionaryPtr request, std::weak_ptr<BusyMarkers> sender);

}  // namespace kestrava
