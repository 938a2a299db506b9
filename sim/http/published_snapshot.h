// PublishedSnapshot: one snapshot of the watch as the event streams send it: its text, and the
// JSON patch (RFC 6902) from the snapshot published before it, worked out once, when first asked.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrava::sim {

// snapshotSequence is a snapshot's "sequence", 0 for a value that has none.
std::uint64_t snapshotSequence(const nlohmann::json& snapshot);

// Made on the thread that publishes, read by every stream's writer: the text is read as JSON and
// the patch worked out only when a stream sends patches, so that the publishing thread only
// hands the text on. Safe from any thread.
//
//   auto first = PublishedSnapshot::after(nullptr, text16);
//   auto next = PublishedSnapshot::after(first, text17);
//   next->patchFrom(16);  // {"from": 16, "sequence": 17, "patch": [...]}
//   next->patchFrom(15);  // null: that page needs the whole snapshot
class PublishedSnapshot {
 public:
  // after makes the snapshot published after previous (null for the first one) from its JSON
  // text. It keeps previous's text until its patch has been worked out, and nothing older.
  static std::shared_ptr<const PublishedSnapshot> after(
      const std::shared_ptr<const PublishedSnapshot>& previous, std::string text);

  const std::string& text() const { return document_->text(); }
  // sequence is the snapshot's "sequence" (0 for a text that is not a snapshot).
  std::uint64_t sequence() const;
  // patchFrom gives the data of a "patch" event that takes a page holding the snapshot numbered
  // from to this one: {"from": from, "sequence": S, "patch": [operations]}, valid as long as this
  // snapshot. Null when this snapshot was not published right after that one, or when the patch
  // would be no shorter than the whole text: the page is sent the whole snapshot then.
  const std::string* patchFrom(std::uint64_t from) const;

  // The text, and the text read as JSON once, by whoever asks first.
  class Document {
   public:
    explicit Document(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    // tree is null when the text is not JSON.
    const nlohmann::json& tree() const;

   private:
    const std::string text_;
    mutable std::once_flag read_;
    mutable nlohmann::json tree_;
  };

  PublishedSnapshot(std::shared_ptr<const Document> document,
                    std::shared_ptr<const Document> previous);

 private:
  void makePatch() const;

  const std::shared_ptr<const Document> document_;
  // Set once, by the first patchFrom: previous_ is let go then.
  mutable std::once_flag patched_;
  mutable std::shared_ptr<const Document> previous_;
  mutable std::uint64_t patchBase_ = 0;
  mutable std::optional<std::string> patch_;
};

}  // namespace kestrava::sim
