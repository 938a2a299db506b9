// ISO-8601 texts of instants in UTC ("2024-03-15T14:05:00.25Z"), written and read in one place
// for the log, the simulator's inspector and the JSON form of property-list dates.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

using MicroTime = std::chrono::sys_time<std::chrono::microseconds>;

// isoTimeText writes t with as many fraction digits as it has (none, or up to six without
// trailing zeros): "2024-03-15T14:05:00Z", "2024-03-15T14:05:00.25Z".
std::string isoTimeText(MicroTime t);

// isoTimeTextMillis writes t with exactly three fraction digits, so that lines stay aligned:
// "2024-03-15T14:05:00.120Z".
std::string isoTimeTextMillis(std::chrono::sys_time<std::chrono::milliseconds> t);

// nowIsoTimeText is the current time as isoTimeTextMillis writes it.
std::string nowIsoTimeText();

// parseIsoTime reads "YYYY-MM-DDTHH:MM:SS", an optional fraction of one to six digits, and "Z" or
// an offset "+HH:MM" / "-HH:MM". Anything else, and dates that do not exist, give empty.
std::optional<MicroTime> parseIsoTime(std::string_view text);

}  // namespace kestrava
