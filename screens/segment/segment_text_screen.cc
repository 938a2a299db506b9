// The segment text chooser: fetch the texts, offer them, open the editor.
#include "screens/segment/segment_text_screen.h"

#include <utility>

#include "core/extension.h"
#include "core/log.h"
#include "core/phone_session/phone_session.h"
#include "core/protocol_names.h"

namespace kestrava {
namespace {

// Fetches a segment's texts and hands the chosen one to the editor. The flag isSegmenTextUpdated
// in the shared extension state steers this: opening the screen sets it, activation fetches while
// it is set, and a tap clears it. The texts do not come from the request's reply, which is checked
// only for a missing connection; they arrive as a notification, whose handler stores them and
// shows the buttons.
std::shared_ptr<ExtensionDelegate> extensionState() {
  return WKExtension::sharedExtension().delegate();
}

}  // namespace

WK_SegmentText::WK_SegmentText() = default;
WK_SegmentText::~WK_SegmentText() = default;

void WK_SegmentText::awakeWithContext(const PlistValue& context) {
  WatchKit_common::awakeWithContext(context);
  sodict_ = context.dictionary();
  if (!sodict_) {
    logf("WK_SegmentText: opened with a {} instead of a ServiceOrderRecord; nothing to fetch",
         kindName(context.kind()));
  }
  if (auto state = extensionState()) state->setIsSegmenTextUpdated(true);
}

void WK_SegmentText::willActivate() {
  auto state = extensionState();
  // The fetch leaves the flag set, so activating again before a text is chosen asks the phone
  // again.
  if (state && state->isSegmenTextUpdated()) callgetSegmentText();
  WatchKit_common::willActivate();
}

void WK_SegmentText::callgetSegmentText() {
  // Hiding comes before the record check, so a screen without a record shows no buttons either.
  showButtons(false);
  if (!sodict_) return;
  auto message = PlistDictionary::make(
      {{names::kServiceCall, names::kGetSegmentText},
       {names::kData, PlistDictionary::make(
                          {{names::kServiceOrderNo, sodict_->get(names::kServiceOrderNo)},
                           {names::kSegmentNo, sodict_->get(names::kServiceOrderSegmentNo)}})}});
  // Registered before the request is sent, so that the texts cannot be posted while nobody is
  // listening.
  observeOnMain(names::kGetSegmentText, &WK_SegmentText::segmentText);
  const bool sent = request<WK_SegmentText>(
      std::move(message),
      [](WK_SegmentText& self, const PlistDictionaryPtr& reply) {
        if (reply && reply->contains(names::kNoInternetTitle)) self.NoInternetAlert();
      },
      [](WK_SegmentText&, const PhoneError& error) { logf("{}", error.describe()); });
  if (!sent) logLine("WK_SegmentText: no phone session to ask for the segment texts");
}

void WK_SegmentText::segmentText(const Notification& notification) {
  auto texts = notification.object.dictionary();
  // On this path the buttons stay hidden, as callgetSegmentText left them, and any texts kept
  // earlier remain in segDict_.
  if (!texts) {
    logf("GetSegmentText without a segment text record: {}", describe(notification.object));
    return;
  }
  segDict_ = std::move(texts);
  showButtons(true);
}

void WK_SegmentText::ComplaintClicked() {
  pushnewcontrollerwithidentifier(names::kComplaintText);
}
void WK_SegmentText::CauseClicked() {
  pushnewcontrollerwithidentifier(names::kCauseText);
}
void WK_SegmentText::CorrectionClicked() {
  pushnewcontrollerwithidentifier(names::kCorrectionText);
}
void WK_SegmentText::CoverageClicked() {
  pushnewcontrollerwithidentifier(names::kCoverageText);
}
void WK_SegmentText::GeneralClicked() {
  pushnewcontrollerwithidentifier(names::kGeneralText);
}

void WK_SegmentText::pushnewcontrollerwithidentifier(std::string_view key) {
  // With the flag cleared, coming back from the editor without a save keeps the present texts and
  // buttons; a confirmed save sets it again and so causes a new fetch.
  if (auto state = extensionState()) state->setIsSegmenTextUpdated(false);
  pushControllerWithName(kEditorIdentifier,
                         PlistValue(PlistDictionary::make({{names::kData, PlistValue(segDict_)},
                                                           {names::kKey, std::string(key)}})));
}

void WK_SegmentText::showButtons(bool shown) {
  for (auto* button :
       {&ComplaintButton, &CauseButton, &CorrectionButton, &CoverageButton, &GeneralButton}) {
    (*button)->setHidden(!shown);
  }
}

}  // namespace kestrava
