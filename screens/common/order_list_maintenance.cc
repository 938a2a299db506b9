// The order list maintenance operations on the cached segments.
#include "screens/common/order_list_maintenance.h"
#include "core/protocol_names.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/readings.h"
#include "text/new_common.h"

namespace kestrava {
namespace {

// identity is the normalised order or segment number of a cached record, as the list shows it.
std::string identity(std::string_view key, std::size_t index, const PlistDictionaryPtr& record) {
  // A record without a usable number yields an empty string here instead of stopping the scan.
  auto shown = NewCommon::getValueFromDictionaryforKey(key, static_cast<std::int64_t>(index), false,
                                                       false, record);
  return NewCommon::removewhitespace(shown.value_or(""));
}

// Two missing dates do not count as equal, so a record whose planned times cannot be read is never
// picked by a one-segment change.
bool sameInstant(const std::optional<PlistDate>& a, const std::optional<PlistDate>& b) {
  return a && b && *a == *b;
}

// These four actions take the path that changes a single record and compares planned times. Any
// other text, even an unknown one, takes the path that copies the whole list.
bool isOneSegmentChange(const std::string& action) {
  return action == names::kStarted || action == names::kStopped || action == names::kAccepted ||
         action == names::kRejected;
}

}  // namespace

std::optional<PlistDate> getUTCdatefromstring(const ExtensionDelegate* state,
                                              const PlistValue& text) {
  const auto* s = text.string();
  if (!s) return std::nullopt;
  // The wall-clock text is first read as if it were UTC, and the offset is taken off below. With
  // an offset of 7200, 08:00 is read as 08:00 UTC and becomes 06:00 UTC; with -18000 it becomes
  // 13:00 UTC.
  auto date = NewCommon::datefromstring1(*s, "UTC");
  if (!date) return std::nullopt;
  double offset = 0;
  if (state) {
    if (auto employee = state->empdict())
      offset = numberReading(employee->get(names::kTimeZoneOffset));
  }
  // Keeps the conversion to microseconds inside 64 bits: 1e12 seconds times 1e6 is 1e18, below the
  // limit of about 9.2e18. The isfinite test is needed as well, because a NaN compares false with
  // the bound.
  if (!std::isfinite(offset) || std::fabs(offset) > 1e12) {
    logf("TimeZoneOffset {} is out of range; taken as 0", offset);
    offset = 0;
  }
  date->microsSinceUnixEpoch -= static_cast<std::int64_t>(std::llround(offset * 1e6));
  return date;
}

void updateordersArraywithdict(ExtensionDelegate& state, const PlistDictionaryPtr& target,
                               const PlistValue& action, const PlistArrayPtr& list) {
  const auto* actionText = action.string();
  if (!actionText) {
    logf("order list left as it was: the outcome carries no action ({})", describe(action));
    return;
  }
  if (!target) {
    logLine("order list left as it was: no order record to update");
    return;
  }
  std::vector<PlistValue> working = list ? list->items() : std::vector<PlistValue>();
  // A null or empty list ends here, before any setSoarray call.
  if (working.empty()) return;

  const auto targetNo = target->get(names::kServiceOrderNo);
  const auto targetSeg = target->get(names::kServiceOrderSegmentNo);
  const bool oneSegment = isOneSegmentChange(*actionText);
  std::optional<PlistDate> targetStart;
  std::optional<PlistDate> targetEnd;
  // Only the one-segment path compares instants, so target's times are parsed once, before the
  // loop, and not at all for other actions.
  if (oneSegment) {
    targetStart = getUTCdatefromstring(&state, target->get(names::kEstimatedStartTime));
    targetEnd = getUTCdatefromstring(&state, target->get(names::kEstimatedEndTime));
  }

  auto copies = PlistArray::makeEditable();
  for (std::size_t i = 0; i < working.size(); ++i) {
    auto record = working[i].dictionary();
    if (!record) {
      logf("order list item {} is a {}, not a record; kept as it is", i,
           kindName(working[i].kind()));
      // The whole-list path rebuilds soarray from copies, so a foreign item must be carried over
      // or it would vanish and shift the items after it. The one-segment path already has it in
      // working.
      if (!oneSegment) copies->append(working[i]);
      continue;
    }
    auto copy = record->mutableCopy();
    const bool sameSegment = isText(targetNo, identity(names::kServiceOrderNo, i, copy)) &&
                             isText(targetSeg, identity(names::kServiceOrderSegmentNo, i, copy));
    if (oneSegment) {
      if (!sameSegment ||
          !sameInstant(getUTCdatefromstring(&state, copy->get(names::kEstimatedStartTime)),
                       targetStart) ||
          !sameInstant(getUTCdatefromstring(&state, copy->get(names::kEstimatedEndTime)),
                       targetEnd)) {
        continue;
      }
      copy->set(names::kAction, *actionText);
      if (*actionText == names::kStarted) copy->set(names::kIsSegmentStarted, names::kTrue);
      if (*actionText == names::kStopped) {
        // Overwrites the action set just above, going by the cached record's own status and not
        // target's: "Stopped" on a record with status "Complete" is stored as "Completed".
        copy->set(names::kAction, isText(copy->get(names::kServiceOrderStatus), names::kComplete)
                                      ? names::kCompleted
                                      : names::kStopped);
        copy->set(names::kIsSegmentStarted, names::kFalse);
      }
      working[i] = copy;
      // Moving working away is fine only because the function returns at once, which is also what
      // limits the change to the first match.
      state.setSoarray(PlistArray::makeEditable(std::move(working)));
      return;
    }
    if (sameSegment) {
      copy->set(names::kAction, *actionText);
      copy->set(names::kServiceOrderStatus,
                *actionText == names::kCompleted ? names::kComplete : names::kRealesed);
    }
    copies->append(copy);
  }
  // A one-segment change that gets this far found no match, and copies is still empty on that
  // path; storing it would wipe the cached list.
  if (!oneSegment) state.setSoarray(copies);
}

void updateordersArray(ExtensionDelegate& state) {
  for (std::size_t i = 0;; ++i) {
    // The list is fetched again on each pass and its size checked before at(i), so a list that was
    // replaced or shortened ends the loop instead of being read past its end.
    auto list = state.soarray();
    if (!list || i >= list->size()) return;
    auto record = list->at(i).dictionary();
    if (!record || !isText(record->get(names::kAction), names::kStarted)) continue;
    record->set(names::kAction, isText(record->get(names::kServiceOrderStatus), names::kComplete)
                                    ? names::kCompleted
                                    : names::kStopped);
    record->set(names::kIsSegmentStarted, names::kFalse);
  }
}

}  // namespace kestrava
