// The order in which the watch tests a phone message's keys: one table, which the dispatch walks
// and the simulator's protocol catalogue reads.
#pragma once

#include <span>
#include <string_view>

#include "core/plist_value.h"
#include "core/protocol_names.h"

namespace kestrava {

// DispatchRule names one rule of the dispatch of phone messages.
enum class DispatchRule {
  kLogin,
  kMealState,
  kAlert,
  kSegmentTexts,
  kOrdersPage,
  kFetchedOrder,
  kSegmentOutcome,
  kStartedTask,
  kCommand,
};

// DispatchStep is one rule with the keys that select it: a message holding any of them.
struct DispatchStep {
  DispatchRule rule;
  std::span<const std::string_view> keys;
};

// Where the alert rule sends an alert: with one of these "ServiceCall"s to the menu; with the
// segment start's, or one of these "Action"s, to the order's details.
inline constexpr std::string_view kMenuAlertServiceCalls[] = {names::kClockOut, names::kStartMeal,
                                                              names::kEndMeal, names::kMenuitems,
                                                              names::kSetSegmentText};
inline constexpr std::string_view kDetailAlertActions[] = {names::kAccepted,  names::kRejected,
                                                           names::kCompleted, names::kUnactioned,
                                                           names::kStarted,   names::kJumptohome};

// dispatchOrder lists every rule once, in the order the watch tests them.
std::span<const DispatchStep> dispatchOrder();

// firstDispatchStep is the step of the first rule whose key message holds; null when none.
//
//   if (const DispatchStep* step = firstDispatchStep(message)) { ... step->rule ... }
const DispatchStep* firstDispatchStep(const PlistDictionary& message);

}  // namespace kestrava
