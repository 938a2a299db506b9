// The empty answers of the complication data source.
#include "core/complication_controller.h"

namespace kestrava {

// Answers each watch-face query with a fixed value, whatever the complication, date or limit
// passed in. The methods keep no state and call their handler synchronously, so queries may come
// in any order. An empty handler is passed over, because calling an empty std::function throws
// std::bad_function_call.
void ComplicationController::getSupportedTimeTravelDirectionsForComplication(
    const Complication&, const DirectionsHandler& handler) const {
  if (handler) {
    // The flags combine as 1 | 2 = 3, so both directions are reported even though the timeline has
    // no entries.
    handler(kComplicationTimeTravelDirectionForward | kComplicationTimeTravelDirectionBackward);
  }
}

void ComplicationController::getTimelineStartDateForComplication(const Complication&,
                                                                 const DateHandler& handler) const {
  if (handler) handler(std::nullopt);
}

void ComplicationController::getTimelineEndDateForComplication(const Complication&,
                                                               const DateHandler& handler) const {
  if (handler) handler(std::nullopt);
}

void ComplicationController::getPrivacyBehaviorForComplication(
    const Complication&, const PrivacyHandler& handler) const {
  if (handler) handler(ComplicationPrivacyBehavior::kShowOnLockScreen);
}

void ComplicationController::getCurrentTimelineEntryForComplication(
    const Complication&, const EntryHandler& handler) const {
  // A null pointer stands for "no entry" here, while the two queries for lists of entries pass an
  // empty vector.
  if (handler) handler(nullptr);
}

void ComplicationController::getTimelineEntriesForComplicationBeforeDateLimitWithHandler(
    const Complication&, PlistDate, int, const EntriesHandler& handler) const {
  if (handler) handler({});
}

void ComplicationController::getTimelineEntriesForComplicationAfterDateLimitWithHandler(
    const Complication&, PlistDate, int, const EntriesHandler& handler) const {
  if (handler) handler({});
}

void ComplicationController::getLocalizableSampleTemplateForComplication(
    const Complication&, const TemplateHandler& handler) const {
  if (handler) handler(nullptr);
}

}  // namespace kestrava
