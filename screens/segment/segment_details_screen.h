// WK_SegmentDetails: the segment text editor. It shows one text of a segment and changes it by
// dictation (append, replace) or clears it; a change is saved to the phone or thrown away.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/event_center.h"
#include "core/plist_value.h"
#include "screens/common/watchkit_common.h"

namespace kestrava {

// WK_SegmentDetails is opened with {"data": segment text record, "Key": the text's key}. Every
// action, the text input's completion and "SaveText" run on the main thread.
//
// Modes (ShowSaveReset): Viewing shows Append, Replace and Clear and the saved text; Changed
// shows Save and Reset and the changed text. A save is confirmed only by "SaveText", which the
// alert presenter posts when the technician confirms the phone's success alert.
//
// Registrations it keeps: "ResetWatch" (screen base); "SaveText" from a Save until confirmed.
class WK_SegmentDetails : public WatchKit_common {
 public:
  static constexpr std::string_view kClassName = "WK_SegmentDetails";

  WK_SegmentDetails();
  ~WK_SegmentDetails() override;

  // awakeWithContext takes an editable copy of "data" as segdict and "Key" as key, and shows the
  // saved text. A context without both leaves the screen empty, every button hidden (logged).
  void awakeWithContext(const PlistValue& context) override;

  // Button actions. Main thread.
  // AppendClicked: dictation; with a result, the saved text, one space and the first result.
  void AppendClicked();
  // ReplaceClicked: dictation; with a result, the first result alone.
  void ReplaceClicked();
  // ClearClicked: the empty text.
  void ClearClicked();
  // SaveButtonClicked stores the changed text in segdict, observes "SaveText" once and sends
  // {"ServiceCall": "SetSegmentText", "data": segdict}; the mode stays Changed.
  void SaveButtonClicked();
  // ResetClicked returns to Viewing with the saved text of segdict.
  void ResetClicked();

  // ShowSaveReset switches to Changed (true) or Viewing (false). Main thread.
  void ShowSaveReset(bool show);
  // saveTextSuccess: "SaveText" handler (main thread). Sets isSegmenTextUpdated and returns to
  // Viewing with the text just saved.
  void saveTextSuccess(const Notification& notification);

  // Own state, for tests (main thread).
  const PlistDictionaryPtr& segdict() const { return segdict_; }
  const std::string& key() const { return key_; }
  const std::optional<std::string>& finaltext() const { return finaltext_; }

  Outlet<WKInterfaceLabel> DataLabel{*this, "DataLabel"};
  Outlet<WKInterfaceButton> AppendButton{*this, "AppendButton"};
  Outlet<WKInterfaceButton> ReplaceButton{*this, "ReplaceButton"};
  Outlet<WKInterfaceButton> ClearButton{*this, "ClearButton"};
  Outlet<WKInterfaceButton> SaveButton{*this, "SaveButton"};
  Outlet<WKInterfaceButton> ResetButton{*this, "ResetButton"};

 private:
  enum class Change { kAppend, kReplace };
  void dictate(Change change);
  void showChanged(std::string text);
  // savedText is the text of segdict under key; no text there reads as the empty text.
  std::string savedText() const;

  // Main thread only.
  PlistDictionaryPtr segdict_;
  std::string key_;
  std::optional<std::string> finaltext_;
};

}  // namespace kestrava
