// The installed text lookup.
#include "core/localized_text.h"

#include <memory>

#include "core/guarded_value.h"

namespace kestrava {
namespace {

// Held by shared pointer so that a lookup in progress keeps its function while another thread
// installs the next one.
GuardedValue<std::shared_ptr<const TextLookup>>& installedLookup() {
  static GuardedValue<std::shared_ptr<const TextLookup>> installed;
  return installed;
}

}  // namespace

std::string localizedText(std::string_view key) {
  const std::shared_ptr<const TextLookup> lookup = installedLookup().get();
  if (!lookup || !*lookup) return std::string(key);
  return (*lookup)(key);
}

TextLookup setTextLookup(TextLookup lookup) {
  auto next = lookup ? std::make_shared<const TextLookup>(std::move(lookup)) : nullptr;
  const std::shared_ptr<const TextLookup> previous = installedLookup().exchange(std::move(next));
  return previous ? *previous : TextLookup();
}

}  // namespace kestrava
