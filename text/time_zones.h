// Time zones for the date conversions: the device's own zone (the process default, from TZ) and
// zones named by an abbreviation such as "UTC".
#pragma once

#include <unicode/timezone.h>

#include <memory>
#include <string_view>

namespace kestrava {

// localTimeZone returns a copy of the device's time zone: ICU's default zone, which ICU takes
// from TZ (or /etc/localtime) on first use.
std::unique_ptr<icu::TimeZone> localTimeZone();

// resetLocalTimeZone makes the device's zone follow TZ again after a change of TZ (ICU reads it
// once), e.g.
//   setenv("TZ", "America/New_York", 1); resetLocalTimeZone();
void resetLocalTimeZone();

// timeZoneWithAbbreviation returns the zone an abbreviation names, as the platform's
// abbreviation table does: "UTC" and "GMT" themselves, and the short English names of ICU's time
// zone names ("EST" and "EDT" name America/New_York, "PDT" America/Los_Angeles, ...). Returns
// null for an unknown abbreviation.
std::unique_ptr<icu::TimeZone> timeZoneWithAbbreviation(std::string_view abbreviation);

}  // namespace kestrava
