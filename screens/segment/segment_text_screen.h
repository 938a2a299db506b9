// WK_SegmentText: the segment text chooser. It fetches the five texts of one segment from the
// phone and, once they have arrived, offers one button per text, each opening the editor.
#pragma once

#include <string_view>

#include "core/event_center.h"
#include "core/plist_value.h"
#include "screens/common/watchkit_common.h"

namespace kestrava {

// WK_SegmentText is opened with the segment's ServiceOrderRecord as context. Taps, lifecycle
// calls and every change of its buttons and own state happen on the main thread; the reply and
// error handlers of its request run on the phone session's delivery thread and touch nothing of
// the screen but the no-connection alert (which the alert presenter brings to the main thread).
//
// Registrations it keeps (one each): "ResetWatch" (screen base), "GetSegmentText".
class WK_SegmentText : public WatchKit_common {
 public:
  static constexpr std::string_view kClassName = "WK_SegmentText";
  static constexpr std::string_view kEditorIdentifier = "SegmentDetails";

  WK_SegmentText();
  ~WK_SegmentText() override;

  // ---- Lifecycle (main thread) ----
  // awakeWithContext keeps the record as sodict and sets isSegmenTextUpdated; a context that is
  // not a dictionary leaves sodict empty (logged), so nothing is ever requested.
  void awakeWithContext(const PlistValue& context) override;
  // willActivate fetches the texts while isSegmenTextUpdated is set.
  void willActivate() override;

  // callgetSegmentText hides the buttons and asks the phone for the texts. Main thread.
  void callgetSegmentText();
  // segmentText: "GetSegmentText" handler (run on the main thread), keeps the texts and shows the
  // buttons. An object that is not a dictionary changes nothing (logged).
  void segmentText(const Notification& notification);

  // Button actions, each opening the editor on its text. Main thread.
  void ComplaintClicked();
  void CauseClicked();
  void CorrectionClicked();
  void CoverageClicked();
  void GeneralClicked();
  // pushnewcontrollerwithidentifier clears isSegmenTextUpdated and opens "SegmentDetails" with
  // {"data": segDict, "Key": key}. Main thread.
  void pushnewcontrollerwithidentifier(std::string_view key);

  // Own state, for tests (main thread).
  const PlistDictionaryPtr& sodict() const { return sodict_; }
  const PlistDictionaryPtr& segDict() const { return segDict_; }

  Outlet<WKInterfaceButton> ComplaintButton{*this, "ComplaintButton"};
  Outlet<WKInterfaceButton> CauseButton{*this, "CauseButton"};
  Outlet<WKInterfaceButton> CorrectionButton{*this, "CorrectionButton"};
  Outlet<WKInterfaceButton> CoverageButton{*this, "CoverageButton"};
  Outlet<WKInterfaceButton> GeneralButton{*this, "GeneralButton"};

 private:
  void showButtons(bool shown);

  // Main thread only.
  PlistDictionaryPtr sodict_;
  PlistDictionaryPtr segDict_;
};

}  // namespace kestrava
