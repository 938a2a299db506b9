// Builds the confirmation and clock-in alerts of the order actions.
#include "screens/orders/order_alerts.h"

#include "core/localized_text.h"

namespace kestrava {
namespace {

struct ActionWords {
  std::string_view messageKey;
  std::string_view action;
  std::string_view successKey;
};

ActionWords wordsOf(OrderAction action) {
  switch (action) {
    case OrderAction::kAccept:
      return {"AcceptMessage", "Accepted", "AcceptSuccess"};
    case OrderAction::kReject:
      return {"RejectMessage", "Rejected", "RejectSuccess"};
    case OrderAction::kComplete:
      return {"CompleteMessage", "Completed", "CompleteSuccess"};
    case OrderAction::kRelease:
      break;
  }
  return {"ReleaseMessage", "Released", "ReleaseSuccess"};
}

}  // namespace

PlistDictionaryPtr confirmationAlert(OrderAction action, const PlistDictionaryPtr& record) {
  const ActionWords words = wordsOf(action);
  return PlistDictionary::make({{"Title", localizedText("EventConfirmation")},
                                {"Message", localizedText(words.messageKey)},
                                {"Buttons", "2"},
                                {"SODict", record},
                                {"Action", words.action},
                                {"SuccessMessage", words.successKey}});
}

PlistDictionaryPtr clockInAlert() {
  return PlistDictionary::make({{"Title", localizedText("ClockinHeader")},
                                {"Message", localizedText("SegmentClockInMessage")},
                                {"Buttons", "1"}});
}

}  // namespace kestrava
