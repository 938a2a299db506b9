// PublishedSnapshot: one snapshot of the watch as the event streams send it: its text, and the
// JSON patch (RFC 6902) from the snapshot published before it, worked out once, when first asked.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrava::sim {

// The snapshots a server hears are linked in the order it heard them: each knows its place and
// keeps the one before until its patch has been worked out (nothing older). The publishing thread
// only hands the text on; the patch is made by the first stream that asks for it, reading each
// text as JSON at most once. It is made only when the text's length changed by at most a
// quarter, and offered only when it is at most half as long as the whole: a new screen or a new
// page of rows goes whole without being read at all, a busy mark or a row's colour as a patch.
// Safe from any thread.
//
//   auto first = PublishedSnapshot::after(nullptr, text16);
//   auto next = PublishedSnapshot::after(first, text17);
//   next->patchAfter(*first);  // {"from": 16, "sequence": 17, "patch": [...]}, or null
class PublishedSnapshot {
 public:
  // after makes the snapshot heard after previous (null for the first one) from its JSON text.
  static std::shared_ptr<const PublishedSnapshot> after(
      const std::shared_ptr<const PublishedSnapshot>& previous, std::string text);

  const std::string& text() const { return document_->text(); }
  // place counts the snapshots heard up to this one: 1 for the first.
  std::uint64_t place() const { return place_; }
  // patchAfter gives the data of a "patch" event that takes a page holding sent to this
  // snapshot: {"from": sent's sequence, "sequence": this one's, "patch": [operations]}, valid as
  // long as this snapshot. Null unless this snapshot was heard right after sent and the patch
  // pays (above): the page is sent the whole snapshot then.
  const std::string* patchAfter(const PublishedSnapshot& sent) const;

  // A snapshot's text, read as JSON once, by whoever asks first.
  class Document {
   public:
    explicit Document(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    // tree is null when the text is not a JSON object.
    const nlohmann::json& tree() const;

   private:
    const std::string text_;
    mutable std::once_flag read_;
    mutable nlohmann::json tree_;
  };

  PublishedSnapshot(std::shared_ptr<const Document> document, std::uint64_t place,
                    std::shared_ptr<const Document> previous);

 private:
  const std::shared_ptr<const Document> document_;  // shared with the next one, for its patch
  const std::uint64_t place_;
  // Made once, by the first patchAfter; previous_ is let go then.
  mutable std::once_flag patched_;
  mutable std::shared_ptr<const Document> previous_;
  mutable std::unique_ptr<const std::string> patch_;
};

}  // namespace kestrava::sim
