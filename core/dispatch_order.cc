// The dispatch order's table.
#include "core/dispatch_order.h"

#include <algorithm>

#include "core/protocol_names.h"
#include "core/readings.h"

namespace kestrava {
namespace {

namespace k = names;

// Holds the rules for phone messages as a constant table and finds the first rule that a message's
// keys select. Each step's span views one of the key arrays below; these have static storage, so
// the spans and step pointers handed out stay valid for the whole run.
constexpr std::string_view kLoginKeys[] = {k::kEmployeeObj};
constexpr std::string_view kMealStateKeys[] = {k::kIsMealStarted};
constexpr std::string_view kAlertKeys[] = {k::kAlertMessages};
constexpr std::string_view kSegmentTextsKeys[] = {k::kGetSegmentSuccess};
constexpr std::string_view kOrdersPageKeys[] = {k::kOrders};
constexpr std::string_view kFetchedOrderKeys[] = {k::kOrderObj};
constexpr std::string_view kSegmentOutcomeKeys[] = {k::kStartSegment, k::kEndSegment};
constexpr std::string_view kStartedTaskKeys[] = {k::kGetStartedTask};
constexpr std::string_view kCommandKeys[] = {k::kMethod};

// Row order decides when a message fits several rules: one holding both kEmployeeObj and
// kIsMealStarted gives kLogin, because that row is tested first.
constexpr DispatchStep kOrder[] = {
    {DispatchRule::kLogin, kLoginKeys},
    {DispatchRule::kMealState, kMealStateKeys},
    {DispatchRule::kAlert, kAlertKeys},
    {DispatchRule::kSegmentTexts, kSegmentTextsKeys},
    {DispatchRule::kOrdersPage, kOrdersPageKeys},
    {DispatchRule::kFetchedOrder, kFetchedOrderKeys},
    {DispatchRule::kSegmentOutcome, kSegmentOutcomeKeys},
    {DispatchRule::kStartedTask, kStartedTaskKeys},
    {DispatchRule::kCommand, kCommandKeys},
};

}  // namespace

std::span<const DispatchStep> dispatchOrder() {
  return kOrder;
}

const DispatchStep* firstDispatchStep(const PlistDictionary& message) {
  for (const DispatchStep& step : kOrder) {
    // One key of a step is enough, so kEndSegment without kStartSegment still selects
    // kSegmentOutcome.
    if (std::any_of(step.keys.begin(), step.keys.end(),
                    [&](std::string_view key) { return hasKey(message, key); })) {
      return &step;
    }
  }
  return nullptr;
}

}  // namespace kestrava
