// AnswerClaim: the order detail screen's guard on the phone's answers to its taps, run where an
// answer arrives (the phone session's delivery thread) without touching the screen.
#pragma once

#include "core/mutex.h"
#include "core/plist_value.h"
#include "core/thread_annotations.h"

namespace kestrava {

// AnswerClaim knows the one segment a detail screen shows. A tap opens a pending answer (the
// extension's tempdict is the record, isupdated false); claim lets the first matching answer
// through and marks it handled in the same step, so a second posting, or a second screen of the
// same segment, is not handled again. The screen owns it and hands it to its registrations.
//
//   auto claim = std::make_shared<AnswerClaim>();
//   claim->setSegment(*record);                              // main thread, when woken
//   observeOnceOnMain<Self>(name, [claim](const Notification&) { return claim->claim(); }, ...);
class AnswerClaim {
 public:
  // setSegment records the order and segment numbers of record. Main thread.
  void setSegment(const PlistDictionary& record) EXCLUDES(mu_);

  // claim is true when the extension's pending answer names this segment (a missing number
  // matches nothing) and was not handled yet; it is then marked handled. Any thread.
  bool claim() const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  PlistValue serviceOrderNo_ GUARDED_BY(mu_);
  PlistValue segmentNo_ GUARDED_BY(mu_);
};

}  // namespace kestrava
