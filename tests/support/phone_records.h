// Records and replies as the phone sends them, for tests that drive the watch through the phone
// double, and the marked text the watch world shows for a localisation key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/localized_text.h"
#include "core/plist_value.h"

namespace kestrava::test_support {

// text is what the watch shows for a localisation key in these tests.
inline std::string text(std::string_view key) {
  return localizedText(key);
}

inline PlistDictionaryPtr employee(PlistValue isClockedIn) {
  return PlistDictionary::make({{"EmployeeNo", "E-7"}, {"IsClockedIn", std::move(isClockedIn)}});
}

inline PlistDictionaryPtr settings() {
  return PlistDictionary::make({{"CanActivateSegment", "1"}});
}

// loginConfig is a "GetConfig" reply of a logged-in technician.
inline PlistDictionaryPtr loginConfig(PlistValue isClockedIn = "true") {
  return PlistDictionary::make({{"EmployeeObj", employee(std::move(isClockedIn))},
                                {"SettingsObj", settings()},
                                {"isLoggedIn", "Yes"},
                                {"isMealStarted", "false"},
                                {"isAllButtonsDisabled", "false"},
                                {"google_api_key", "key-1"},
                                {"google_language", "en"}});
}

inline PlistDictionaryPtr order(std::string no, std::string segment,
                                std::string action = "Accepted") {
  return PlistDictionary::make(
      {{"ServiceOrderNo", std::move(no)},
       {"ServiceOrderSegmentNo", std::move(segment)},
       {"Action", std::move(action)},
       {"IsSegmentStarted", "false"},
       {"EstimatedStartTimeString", "03/15/2024 02:05:59 PM"},
       {"EstimatedEndTimeString", "03/15/2024 04:30:00 PM"},
       {"JobDescription", "Pump  overhaul"},
       {"ModelDescription", "XR-200"},
       {"WorksiteAddress", PlistDictionary::make({{"City", "Tulsa"}, {"State", "OK"}})}});
}

inline PlistDictionaryPtr startedTasks(std::vector<PlistValue> records) {
  return PlistDictionary::make({{"GetStartedTask", PlistArray::make(std::move(records))}});
}

inline PlistDictionaryPtr menuAction(std::string_view action) {
  return PlistDictionary::make({{"MenuAction", std::string(action)}});
}

// describeRequests renders requests for a failure message.
std::string describeRequests(const std::vector<PlistDictionaryPtr>& requests);

}  // namespace kestrava::test_support
