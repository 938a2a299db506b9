// Remote notifications: the payload becomes an AlertSpec and, for an allocation, the push
// allocation record.
#include <array>
#include <utility>

#include "core/event_center.h"
#include "core/extension_delegate.h"
#include "core/localized_text.h"
#include "core/log.h"
#include "core/protocol_names.h"
#include "core/readings.h"

namespace kestrava {
namespace {

// "PD" keys and the push allocation record keys they are copied to.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kAllocationKeys = {{
    {names::kEID, names::kEmployeeNo},
    {names::kCOM, names::kCompany},
    {names::kSC, names::kServiceCenter},
    {names::kSO, names::kServiceOrderNo},
    {names::kSN, names::kServiceOrderSegmentNo},
    {names::kST, names::kEstimatedStartTime},
    {names::kET, names::kEstimatedEndTime},
}};

// Renames the short keys to the record's long ones and leaves the values as they came. A segment
// that is not a dictionary gives an empty record, not a null pointer.
PlistDictionaryPtr allocationRecord(const PlistValue& segment) {
  PlistDictionary::Entries entries;
  if (auto pd = segment.dictionary()) {
    for (const auto& [from, to] : kAllocationKeys) {
      PlistValue value = pd->get(from);
      // A short key missing from the segment leaves its long key out of the record, so readers can
      // test for it with hasKey.
      if (value.isPresent()) entries.emplace(std::string(to), std::move(value));
    }
  }
  return PlistDictionary::fromEntries(std::move(entries));
}

// The payload must not be null; getNotificationDict sees to that. An "aps" that is not a
// dictionary gives an absent text, and make then leaves the message key out of the alert.
PlistValue notificationText(const PlistDictionaryPtr& payload) {
  auto aps = payload->get(names::kAps).dictionary();
  return aps ? aps->get(names::kAlert) : PlistValue();
}

}  // namespace

// Builds the alert for both entry points below, and for an allocation also hands the record to
// setPushdict, so calling it is not free of side effects.
PlistDictionaryPtr ExtensionDelegate::getNotificationDict(const PlistDictionaryPtr& payload) {
  const PlistDictionaryPtr p = payload ? payload : PlistDictionary::make();
  const PlistValue text = notificationText(p);
  // integerReading accepts 1 and "1" alike. A missing value reads as 0 and so takes the allocation
  // path.
  if (integerReading(p->get(names::kACT)) != 0) {
    return PlistDictionary::make({{names::kTitle, localizedText("PushDeallocation")},
                                  {names::kMessage, text},
                                  {names::kButtons, "1"}});
  }
  auto record = allocationRecord(p->get(names::kPD));
  // The delegate and the alert are given the same record, which is fixed, so neither side can
  // alter it for the other.
  setPushdict(record);
  return PlistDictionary::make({{names::kTitle, localizedText("PushAllocation")},
                                {names::kMessage, text},
                                {names::kButtons, "2"},
                                {names::kPushDict, record}});
}

void ExtensionDelegate::didReceiveRemoteNotification(const PlistDictionaryPtr& payload) {
  // Set before the event is posted, so that an observer that checks the flag finds it already
  // true.
  setIsNotificationReceived(true);
  auto alert = getNotificationDict(payload);
  EventCenter::defaultCenter().postNotificationName(names::kPushNotificationArrived, alert);
}

void ExtensionDelegate::handleActionWithIdentifier(std::string_view,
                                                   const PlistDictionaryPtr& payload) {
  logLine(describe(payload));
  auto alert = getNotificationDict(payload);
  // The text "2" is what marks an allocation here, so it must match the string getNotificationDict
  // stores. For other alerts, or before the app has started, no event is posted, yet an
  // allocation's record has already been passed to setPushdict.
  if (isText(alert->get(names::kButtons), "2") && hasappstarted()) {
    EventCenter::defaultCenter().postNotificationName(
        names::kPushNotificationArrivedinBackgroundMode, alert);
  }
}

}  // namespace kestrava
