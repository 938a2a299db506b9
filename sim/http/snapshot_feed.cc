// Whole snapshots or patches from the last one sent, for one event stream.
#include "sim/http/snapshot_feed.h"

namespace kestrava::sim {

std::optional<StreamEvent> SnapshotFeed::eventFor(
    const std::shared_ptr<const PublishedSnapshot>& snapshot) {
  if (form_ == kWhole) return StreamEvent{"snapshot", snapshot->text()};
  if (sent_ && snapshot->place() <= sent_->place()) return std::nullopt;
  const std::string* patch = sent_ ? snapshot->patchAfter(*sent_) : nullptr;
  sent_ = snapshot;
  if (patch) return StreamEvent{"patch", *patch};
  return StreamEvent{"snapshot", snapshot->text()};
}

}  // namespace kestrava::sim
