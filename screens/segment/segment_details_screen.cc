// The segment text editor: dictate, clear, save or reset one text.
#include "screens/segment/segment_details_screen.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "core/extension.h"
#include "core/log.h"
#include "core/protocol_names.h"

namespace kestrava {

// Edits one text of a segment in two stages: a dictated or cleared text is held in finaltext_ and
// shown, and Save writes it into segdict_ under key_ before sending the record to the phone. The
// label is redrawn from segdict_ on opening, on Reset and on confirmation. A null segdict_ marks a
// screen opened without usable data, and dictation, clearing and saving then return at once.
WK_SegmentDetails::WK_SegmentDetails() = default;
WK_SegmentDetails::~WK_SegmentDetails() = default;

void WK_SegmentDetails::awakeWithContext(const PlistValue& context) {
  WatchKit_common::awakeWithContext(context);
  const auto given = context.dictionary();
  const auto data = given ? given->get(names::kData).dictionary() : nullptr;
  const PlistValue key = given ? given->get(names::kKey) : PlistValue();
  // The key's text is read through the pointer that was checked.
  const std::string* keyText = key.string();
  if (!data || !keyText) {
    logf("WK_SegmentDetails: opened without a segment text record and its key: {}",
         describe(context));
    DataLabel->setText("");
    // The buttons are hidden one by one because ShowSaveReset would leave one of its two groups
    // visible.
    for (auto* button : {&AppendButton, &ReplaceButton, &ClearButton, &SaveButton, &ResetButton}) {
      (*button)->setHidden(true);
    }
    return;
  }
  // Save calls set() on this copy, so an edit does not reach the dictionary that came in the
  // context.
  segdict_ = data->mutableCopy();
  key_ = *keyText;
  DataLabel->setText(savedText());
}

void WK_SegmentDetails::AppendClicked() {
  dictate(Change::kAppend);
}

void WK_SegmentDetails::ReplaceClicked() {
  dictate(Change::kReplace);
}

void WK_SegmentDetails::dictate(Change change) {
  if (!segdict_) return;
  presentTextInputControllerWithSuggestions(
      {}, WKTextInputMode::kPlain,
      [weak = weakSelf<WK_SegmentDetails>(),
       change](std::optional<std::vector<std::string>> results) {
        // The screen may be gone by the time the text input finishes, so the callback holds only a
        // weak reference and checks it first.
        auto self = weak.lock();
        if (!self || !results || results->empty()) return;  // cancelled: nothing changes
        const std::string& dictated = results->front();
        // Append builds on the saved text, not on finaltext_: "Oil leak" with "at pump" dictated
        // gives "Oil leak at pump".
        self->showChanged(change == Change::kAppend
                              ? fmt::format("{} {}", self->savedText(), dictated)
                              : dictated);
      });
}

void WK_SegmentDetails::ClearClicked() {
  if (!segdict_) return;
  showChanged("");
}

void WK_SegmentDetails::showChanged(std::string text) {
  finaltext_ = std::move(text);
  // Reads finaltext_ because text has just been moved from.
  DataLabel->setText(*finaltext_);
  ShowSaveReset(true);
}

void WK_SegmentDetails::SaveButtonClicked() {
  // A cleared text is an empty string inside the optional and can be saved; only the absence of
  // any change stops here.
  if (!segdict_ || !finaltext_) return;
  segdict_->set(key_, *finaltext_);
  // Observing starts before the request goes out, so the confirmation cannot come before its
  // handler is in place.
  observeOnMain(names::kSaveText, &WK_SegmentDetails::saveTextSuccess);
  // The request carries a copy: a later save changes segdict, not what was sent.
  sendMessagetoWatchappwithDict(
      PlistDictionary::make({{names::kServiceCall, names::kSetSegmentText},
                             {names::kData, PlistDictionary::fromEntries(segdict_->entries())}}));
}

void WK_SegmentDetails::saveTextSuccess(const Notification&) {
  stopObserving(names::kSaveText);
  // The chooser checks this flag when it activates and fetches the texts again, as its own record
  // does not hold the edit.
  if (auto state = WKExtension::sharedExtension().delegate()) state->setIsSegmenTextUpdated(true);
  DataLabel->setText(savedText());
  ShowSaveReset(false);
}

void WK_SegmentDetails::ResetClicked() {
  ShowSaveReset(false);
  DataLabel->setText(savedText());
}

void WK_SegmentDetails::ShowSaveReset(bool show) {
  AppendButton->setHidden(show);
  ReplaceButton->setHidden(show);
  ClearButton->setHidden(show);
  SaveButton->setHidden(!show);
  ResetButton->setHidden(!show);
}

std::string WK_SegmentDetails::savedText() const {
  const PlistValue value = segdict_ ? segdict_->get(key_) : PlistValue();
  const std::string* text = value.string();
  return text ? *text : std::string();
}

}  // namespace kestrava
