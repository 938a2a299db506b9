// Device time zone and abbreviation lookup on ICU.
#include "text/time_zones.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/tznames.h>

#include <ctime>

#include "core/mutex.h"

namespace kestrava {
namespace {

// ICU's default zone is process-wide; setting it races with readers that clone it, so both go
// through this lock.
Mutex& defaultZoneMutex() {
  // Initialization of a local static is thread-safe, so concurrent first callers get the same
  // mutex.
  static Mutex mu;
  return mu;
}

// ICU answers an unrecognized ID with the zone "Etc/Unknown" rather than null, so a null check
// alone would miss it.
bool isUnknown(const icu::TimeZone& zone) {
  icu::UnicodeString id;
  zone.getID(id);
  return id == icu::UnicodeString(u"Etc/Unknown");
}

}  // namespace

std::unique_ptr<icu::TimeZone> localTimeZone() {
  MutexLock lock(defaultZoneMutex());
  // createDefault returns a clone that the caller owns, so it stays usable after the default is
  // replaced.
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
}

void resetLocalTimeZone() {
  {
    // tzset comes first so that the C library rereads TZ before ICU detects the host zone.
    // adoptDefault then takes ownership of the detected zone.
    MutexLock lock(defaultZoneMutex());
    ::tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
  }
}

std::unique_ptr<icu::TimeZone> timeZoneWithAbbreviation(std::string_view abbreviation) {
  if (abbreviation.empty()) return nullptr;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(abbreviation.data(), static_cast<int32_t>(abbreviation.size())));
  // These two are zone IDs in their own right and skip the name search.
  if (text == icu::UnicodeString(u"UTC") || text == icu::UnicodeString(u"GMT")) {
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(text));
  }
  UErrorCode status = U_ZERO_ERROR;
  // The fixed en_US names make an abbreviation resolve alike whatever the device's language.
  std::unique_ptr<icu::TimeZoneNames> names(
      icu::TimeZoneNames::createInstance(icu::Locale("en_US"), status));
  if (U_FAILURE(status) || !names) return nullptr;
  std::unique_ptr<icu::TimeZoneNames::MatchInfoCollection> matches(names->find(
      text, 0, UTZNM_SHORT_STANDARD | UTZNM_SHORT_DAYLIGHT | UTZNM_SHORT_GENERIC, status));
  if (U_FAILURE(status) || !matches) return nullptr;
  for (int32_t i = 0; i < matches->size(); ++i) {
    // find also reports names that match only the start of the text, so "PSTX" could match "PST"
    // with length 3 of 4.
    if (matches->getMatchLengthAt(i) != text.length()) continue;
    icu::UnicodeString zoneId;
    // A match carries either a zone ID or a metazone ID. A metazone is turned into its reference
    // zone for the world region "001", as "PST" leads to America/Los_Angeles.
    if (!matches->getTimeZoneIDAt(i, zoneId)) {
      icu::UnicodeString metaZoneId;
      if (!matches->getMetaZoneIDAt(i, metaZoneId)) continue;
      names->getReferenceZoneID(metaZoneId, "001", zoneId);
    }
    if (zoneId.isEmpty()) continue;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zoneId));
    if (zone && !isUnknown(*zone)) return zone;
  }
  return nullptr;
}

}  // namespace kestrava
