// A published snapshot's text and its patch from the one before, made when first asked.
#include "sim/http/published_snapshot.h"

#include "core/json_text.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;

std::uint64_t sequenceOf(const json& snapshot) {
  const auto found = snapshot.find("sequence");
  return found != snapshot.end() && found->is_number_unsigned() ? found->get<std::uint64_t>() : 0;
}

// A patch is made only when the text's length changed by at most this part of it.
constexpr std::size_t kLengthChangeAtMost = 4;
// A patch is offered only when it is at most this part of the whole text.
constexpr std::size_t kPatchAtMost = 2;

}  // namespace

const json& PublishedSnapshot::Document::tree() const {
  std::call_once(read_, [this] {
    auto read = parseJsonText(text_);
    if (read.ok() && read.value().is_object()) tree_ = std::move(read).value();
  });
  return tree_;
}

std::shared_ptr<const PublishedSnapshot> PublishedSnapshot::after(
    const std::shared_ptr<const PublishedSnapshot>& previous, std::string text) {
  return std::make_shared<const PublishedSnapshot>(
      std::make_shared<const Document>(std::move(text)), previous ? previous->place_ + 1 : 1,
      previous ? previous->document_ : nullptr);
}

PublishedSnapshot::PublishedSnapshot(std::shared_ptr<const Document> document, std::uint64_t place,
                                     std::shared_ptr<const Document> previous)
    : document_(std::move(document)), place_(place), previous_(std::move(previous)) {}

const std::string* PublishedSnapshot::patchAfter(const PublishedSnapshot& sent) const {
  if (sent.place_ + 1 != place_) return nullptr;
  std::call_once(patched_, [this] {
    const auto previous = std::move(previous_);
    if (!previous) return;
    const std::size_t size = text().size();
    const std::size_t before = previous->text().size();
    if ((size > before ? size - before : before - size) > size / kLengthChangeAtMost) return;
    const json& from = previous->tree();
    const json& to = document_->tree();
    if (!from.is_object() || !to.is_object()) return;
    std::string patch = dumpJson(json{
        {"from", sequenceOf(from)}, {"sequence", sequenceOf(to)}, {"patch", json::diff(from, to)}});
    if (patch.size() <= size / kPatchAtMost) {
      patch_ = std::make_unique<const std::string>(std::move(patch));
    }
  });
  return patch_.get();
}

}  // namespace kestrava::sim
