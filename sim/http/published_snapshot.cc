// A published snapshot's text and its patch from the one before, made when first asked.
#include "sim/http/published_snapshot.h"

#include "core/json_text.h"

namespace kestrava::sim {

using nlohmann::json;

std::uint64_t snapshotSequence(const json& snapshot) {
  if (!snapshot.is_object()) return 0;
  const auto found = snapshot.find("sequence");
  return found != snapshot.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

const json& PublishedSnapshot::Document::tree() const {
  std::call_once(read_, [this] {
    auto parsed = parseJsonText(text_);
    if (parsed.ok()) tree_ = std::move(parsed).value();
  });
  return tree_;
}

std::shared_ptr<const PublishedSnapshot> PublishedSnapshot::after(
    const std::shared_ptr<const PublishedSnapshot>& previous, std::string text) {
  return std::make_shared<const PublishedSnapshot>(
      std::make_shared<const Document>(std::move(text)), previous ? previous->document_ : nullptr);
}

PublishedSnapshot::PublishedSnapshot(std::shared_ptr<const Document> document,
                                     std::shared_ptr<const Document> previous)
    : document_(std::move(document)), previous_(std::move(previous)) {}

std::uint64_t PublishedSnapshot::sequence() const {
  return snapshotSequence(document_->tree());
}

void PublishedSnapshot::makePatch() const {
  std::call_once(patched_, [this] {
    const auto previous = std::move(previous_);
    if (!previous) return;
    const json& before = previous->tree();
    const json& now = document_->tree();
    if (!before.is_object() || !now.is_object()) return;
    patchBase_ = snapshotSequence(before);
    std::string text = dumpJson(json{{"from", patchBase_},
                                     {"sequence", snapshotSequence(now)},
                                     {"patch", json::diff(before, now)}});
    // A screen replaced by another differs everywhere: its patch can outgrow it.
    if (text.size() < document_->text().size()) patch_ = std::move(text);
  });
}

const std::string* PublishedSnapshot::patchFrom(std::uint64_t from) const {
  makePatch();
  return patch_ && patchBase_ == from ? &*patch_ : nullptr;
}

}  // namespace kestrava::sim
