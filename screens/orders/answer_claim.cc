// The detail screen's claim on the phone's answers.
#include "screens/orders/answer_claim.h"

#include "core/extension.h"
#include "core/protocol_names.h"

namespace kestrava {

void AnswerClaim::setSegment(const PlistDictionary& record) {
  MutexLock lock(mu_);
  serviceOrderNo_ = record.get(names::kServiceOrderNo);
  segmentNo_ = record.get(names::kServiceOrderSegmentNo);
}

bool AnswerClaim::claim() const {
  auto state = WKExtension::sharedExtension().delegate();
  if (!state) return false;
  const PlistDictionaryPtr pending = state->tempdict();
  if (!pending) return false;
  PlistValue serviceOrderNo;
  PlistValue segmentNo;
  {
    MutexLock lock(mu_);
    serviceOrderNo = serviceOrderNo_;
    segmentNo = segmentNo_;
  }
  const PlistValue pendingOrderNo = pending->get(names::kServiceOrderNo);
  const PlistValue pendingSegmentNo = pending->get(names::kServiceOrderSegmentNo);
  if (pendingOrderNo.isAbsent() || !(pendingOrderNo == serviceOrderNo)) return false;
  if (pendingSegmentNo.isAbsent() || !(pendingSegmentNo == segmentNo)) return false;
  return !state->exchangeIsupdated(true);
}

}  // namespace kestrava
