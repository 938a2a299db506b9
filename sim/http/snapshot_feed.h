// SnapshotFeed: what one event stream sends of the watch: every snapshot whole, or, for a page
// that takes them, patches from the last snapshot it was sent.
#pragma once

#include <memory>
#include <optional>

#include "sim/http/event_hub.h"
#include "sim/http/published_snapshot.h"

namespace kestrava::sim {

// One stream's writer owns its feed (not thread-safe). A patch is sent only from the snapshot the
// stream sent last, so a page that applies each "patch" to the snapshot before it always holds
// the watch; when the stream skipped snapshots (a page that lagged behind keeps only the newest)
// or a patch would not pay, the whole snapshot goes instead.
//
//   SnapshotFeed feed(SnapshotFeed::kPatches, theSnapshotTheStreamBeganWith);
//   if (auto event = feed.eventFor(published)) write(event->wireText());
class SnapshotFeed {
 public:
  enum Form { kWhole, kPatches };
  // sent is the snapshot the stream began with; null when it began with one the server had not
  // heard (then the first snapshot goes whole).
  SnapshotFeed(Form form, std::shared_ptr<const PublishedSnapshot> sent)
      : form_(form), sent_(std::move(sent)) {}

  // eventFor gives the event to send for a newly published snapshot: in whole form always the
  // "snapshot"; with patches nothing for one the page already has (heard before the last one
  // sent), else a "patch" or the whole "snapshot".
  std::optional<StreamEvent> eventFor(const std::shared_ptr<const PublishedSnapshot>& snapshot);

 private:
  const Form form_;
  std::shared_ptr<const PublishedSnapshot> sent_;
};

}  // namespace kestrava::sim
