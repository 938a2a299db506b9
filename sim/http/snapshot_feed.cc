// Whole snapshots or patches from the last one sent, for one event stream.
#include "sim/http/snapshot_feed.h"

namespace kestrava::sim {

std::optional<StreamEvent> SnapshotFeed::eventFor(const PublishedSnapshot& snapshot) {
  if (form_ == kWhole) return StreamEvent{"snapshot", snapshot.text()};
  const std::uint64_t sequence = snapshot.sequence();
  if (sequence <= sent_) return std::nullopt;
  const std::string* patch = snapshot.patchFrom(sent_);
  sent_ = sequence;
  if (patch) return StreamEvent{"patch", *patch};
  return StreamEvent{"snapshot", snapshot.text()};
}

}  // namespace kestrava::sim
