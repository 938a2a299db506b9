// Builds the confirmation and clock-in alerts of the order actions.
#include "screens/orders/order_alerts.h"

#include "core/localized_text.h"
#include "core/protocol_names.h"

namespace kestrava {
namespace {

// The two keys are used differently: messageKey is turned into text here, while successKey travels
// to the phone as a key. The views refer to literals and protocol names, so returning the struct
// by value leaves none dangling.
struct ActionWords {
  std::string_view messageKey;
  std::string_view action;
  std::string_view successKey;
};

// Release leaves the switch and takes the final return, which gives every path a value. A new
// OrderAction without its own case would therefore get the words for release.
ActionWords wordsOf(OrderAction action) {
  switch (action) {
    case OrderAction::kAccept:
      return {"AcceptMessage", names::kAccepted, "AcceptSuccess"};
    case OrderAction::kReject:
      return {"RejectMessage", names::kRejected, "RejectSuccess"};
    case OrderAction::kComplete:
      return {"CompleteMessage", names::kCompleted, "CompleteSuccess"};
    case OrderAction::kRelease:
      break;
  }
  return {"ReleaseMessage", names::kReleased, "ReleaseSuccess"};
}

}  // namespace

// For kReject, the message is the text of "RejectMessage", the action is names::kRejected and the
// success entry is the plain key "RejectSuccess".
PlistDictionaryPtr confirmationAlert(OrderAction action, const PlistDictionaryPtr& record) {
  const ActionWords words = wordsOf(action);
  return PlistDictionary::make({{names::kTitle, localizedText("EventConfirmation")},
                                {names::kMessage, localizedText(words.messageKey)},
                                {names::kButtons, "2"},
                                {names::kSODict, record},
                                {names::kAction, words.action},
                                {names::kSuccessMessage, words.successKey}});
}

// Carries neither record nor action, since it only informs and there is nothing to send.
PlistDictionaryPtr clockInAlert() {
  return PlistDictionary::make({{names::kTitle, localizedText("ClockinHeader")},
                                {names::kMessage, localizedText("SegmentClockInMessage")},
                                {names::kButtons, "1"}});
}

}  // namespace kestrava
