// ComplicationController: the watch-face complication data source. The extension shows nothing
// on the watch face, so every answer is empty and given at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/plist_value.h"

namespace kestrava {

// Complication identifies the watch-face slot asked about; the answers do not depend on it.
struct Complication {
  int family = 0;
};

// Time travel directions are a bit set.
using ComplicationTimeTravelDirections = unsigned;
constexpr ComplicationTimeTravelDirections kComplicationTimeTravelDirectionNone = 0;
constexpr ComplicationTimeTravelDirections kComplicationTimeTravelDirectionForward = 1u << 0;
constexpr ComplicationTimeTravelDirections kComplicationTimeTravelDirectionBackward = 1u << 1;

enum class ComplicationPrivacyBehavior { kShowOnLockScreen = 0, kHideOnLockScreen = 1 };

// What a complication would show; the extension never supplies one.
struct ComplicationTimelineEntry {
  PlistDate date;
};
struct ComplicationTemplate {};

class ComplicationController {
 public:
  using DirectionsHandler = std::function<void(ComplicationTimeTravelDirections)>;
  using DateHandler = std::function<void(std::optional<PlistDate>)>;
  using PrivacyHandler = std::function<void(ComplicationPrivacyBehavior)>;
  using EntryHandler = std::function<void(std::shared_ptr<const ComplicationTimelineEntry>)>;
  using EntriesHandler = std::function<void(std::vector<ComplicationTimelineEntry>)>;
  using TemplateHandler = std::function<void(std::shared_ptr<const ComplicationTemplate>)>;

  // Each operation calls its handler before returning.
  void getSupportedTimeTravelDirectionsForComplication(const Complication& complication,
                                                       const DirectionsHandler& handler) const;
  void getTimelineStartDateForComplication(const Complication& complication,
                                           const DateHandler& handler) const;
  void getTimelineEndDateForComplication(const Complication& complication,
                                         const DateHandler& handler) const;
  void getPrivacyBehaviorForComplication(const Complication& complication,
                                         const PrivacyHandler& handler) const;
  void getCurrentTimelineEntryForComplication(const Complication& complication,
                                              const EntryHandler& handler) const;
  void getTimelineEntriesForComplicationBeforeDateLimitWithHandler(
      const Complication& complication, PlistDate date, int limit,
      const EntriesHandler& handler) const;
  void getTimelineEntriesForComplicationAfterDateLimitWithHandler(
      const Complication& complication, PlistDate date, int limit,
      const EntriesHandler& handler) const;
  void getLocalizableSampleTemplateForComplication(const Complication& complication,
                                                   const TemplateHandler& handler) const;
};

}  // namespace kestrava
