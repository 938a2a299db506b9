// The decision table of the order detail screen's buttons.
#include "screens/orders/order_buttons.h"

#include "core/localized_text.h"
#include "core/protocol_names.h"
#include "core/readings.h"

namespace kestrava {
namespace {

// Works out all four button looks afresh on each call and keeps no state in between. One helper
// builds a complete visible look and the other a hidden one; the rule then fills the array slot by
// slot. Later assignments replace earlier ones, so the order matters: the start/stop slot gets its
// default first, the branch on the action may replace it, and the last slot is hidden only after
// its look is chosen.
ButtonLook shown(std::string_view key, Color color) {
  std::string title = localizedText(key);
  return ButtonLook{false, title, color, title};
}

// The empty string is an entry in its own right, unlike the nullopt of an untouched button; title
// and colour stay nullopt, so the redraw keeps them.
ButtonLook hidden() {
  return ButtonLook{true, std::nullopt, std::nullopt, std::string()};
}

}  // namespace

OrderButtons orderButtons(const PlistDictionaryPtr& record, const PlistValue& canActivateSegment) {
  // A null record becomes an empty dictionary, so the reads below need no null checks.
  const PlistDictionaryPtr r = record ? record : PlistDictionary::make();
  const PlistValue action = r->get(names::kAction);
  OrderButtons buttons;

  // Start/Stop stays hidden, untouched, unless the settings allow it.
  buttons[0] = ButtonLook{true, std::nullopt, std::nullopt, std::nullopt};
  const bool canActivate = isText(canActivateSegment, "1") || isText(canActivateSegment, "2");
  if (canActivate && !isText(action, names::kRejected)) {
    buttons[0] = boolReading(r->get(names::kIsSegmentStarted)) ? shown("Stop", palette::kGrey)
                                                               : shown("Start", palette::kOrange);
  }

  const ButtonLook accept = shown("Accept", palette::kLightGreen);
  const ButtonLook reject = shown("Reject", palette::kBlack);
  if (isText(action, names::kUnactioned)) {
    buttons[1] = accept;
    buttons[2] = reject;
  } else if (isText(action, names::kAccepted)) {
    buttons[1] = hidden();
    buttons[2] = reject;
  } else if (isText(action, names::kRejected)) {
    // Button1 is already hidden here, because a rejected action was excluded above; this replaces
    // its missing entry with "".
    buttons[0] = hidden();
    buttons[1] = accept;
    buttons[2] = hidden();
  } else if (isText(action, names::kStarted) || isText(action, names::kStopped) ||
             isText(action, names::kCompleted) || isText(action, names::kReleased)) {
    buttons[1] = hidden();
    buttons[2] = hidden();
  }
  // Any other action: Accept and Reject shown as they were (the default ButtonLook).

  buttons[3] = isText(r->get(names::kServiceOrderStatus), names::kRealesed)
                   ? shown("Complete", palette::kGreen)
                   : shown("Release", palette::kRed);
  // Changes the flag alone, after the whole look is assigned, so a rejected record still carries
  // the title, colour and entry.
  buttons[3].hidden = isText(action, names::kRejected);
  return buttons;
}

}  // namespace kestrava
