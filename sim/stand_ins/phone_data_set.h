// PhoneDataSet: what the companion-phone stand-in knows about its technician (employee and
// settings records, login flags, assigned segments and their texts), read from a JSON file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/plist_value.h"
#include "core/protocol_names.h"
#include "core/status.h"

namespace kestrava::sim {

// The five texts every segment carries.
inline constexpr std::string_view kSegmentTextKeys[] = {names::kComplaintText, names::kCauseText,
                                                        names::kCorrectionText,
                                                        names::kCoverageText, names::kGeneralText};

// PhoneSegment is one assigned segment: its ServiceOrderRecord and its segment text record
// (the five texts, plus any further entries the file gave).
struct PhoneSegment {
  PlistDictionaryPtr record;
  PlistDictionaryPtr texts;
};

struct PhoneDataSet {
  PlistDictionaryPtr employee;  // "EmployeeObj"
  PlistDictionaryPtr settings;  // "SettingsObj"
  bool loggedIn = true;
  bool mealStarted = false;
  bool allButtonsDisabled = false;
  std::string googleApiKey;
  std::string googleLanguage;
  std::vector<PhoneSegment> segments;
};

// parsePhoneDataSet reads a data set from JSON text; name is the file name its errors start with,
// followed by the place ("phone.json: /segments/0/record/Action: missing, expected a string").
//
// The document is an object:
//   {"EmployeeObj": {...}, "SettingsObj": {...},
//    "isLoggedIn": true, "isMealStarted": false, "isAllButtonsDisabled": false,   (optional)
//    "google_api_key": "", "google_language": "en",                              (optional)
//    "segments": [{"record": {ServiceOrderRecord}, "texts": {"ComplaintText": "...", ...}}]}
// JSON strings, integers, reals, booleans, objects and arrays become the matching property-list
// kinds; null has no such kind and is refused. Every segment needs string "ServiceOrderNo",
// "ServiceOrderSegmentNo" and "Action", and no two segments may share order and segment number.
// Missing texts are empty.
Result<PhoneDataSet> parsePhoneDataSet(std::string_view json, std::string_view name);

// loadPhoneDataSet reads the file at path; a file that cannot be read is an error like any other.
Result<PhoneDataSet> loadPhoneDataSet(const std::string& path);

// demoDataPath is the demo data set that ships with the stand-in (set when building).
std::string demoDataPath();

}  // namespace kestrava::sim
