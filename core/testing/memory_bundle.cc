// In-memory bundles.
#include "core/testing/memory_bundle.h"

namespace kestrava {

// Bundle lookups are answered from maps instead of the disk. Texts added for "fr" are kept under
// "/memory/fr.lproj"; the main bundle lists them as the resource "fr.lproj", pathForResource turns
// that name into the path, and bundleWithPath builds a bundle from the texts found there.
MemoryBundle::MemoryBundle(std::string path, StringTableEntries localizable,
                           std::map<std::string, std::string> resources)
    : path_(std::move(path)),
      localizable_(std::move(localizable)),
      resources_(std::move(resources)) {}

std::optional<std::string> MemoryBundle::pathForResource(std::string_view name,
                                                         std::string_view type) const {
  std::string file(name);
  if (!type.empty()) file.append(".").append(type);
  auto it = resources_.find(file);
  if (it == resources_.end()) return std::nullopt;
  return it->second;
}

std::string MemoryBundle::localizedStringForKey(std::string_view key, std::string_view value,
                                                std::string_view table) const {
  if (table.empty() || table == "Localizable") {
    if (auto it = localizable_.find(key); it != localizable_.end()) return it->second;
  }
  // An unknown key or another table's name ends here: the caller's value wins, and the key itself
  // is shown when value is empty.
  return std::string(value.empty() ? key : value);
}

MemoryBundles::MemoryBundles(StringTableEntries mainTexts) : mainTexts_(std::move(mainTexts)) {}

void MemoryBundles::addLocalization(const std::string& code, StringTableEntries texts) {
  MutexLock lock(mu_);
  folders_["/memory/" + code + ".lproj"] = std::move(texts);
}

std::shared_ptr<const Bundle> MemoryBundles::mainBundle() {
  MutexLock lock(mu_);
  // The resource list is built once, so a folder added later can be opened by path but not found
  // through the main bundle.
  if (!main_) {
    std::map<std::string, std::string> resources;
    for (const auto& [path, texts] : folders_) {
      // Drops the 8-character prefix: "/memory/fr.lproj" is listed as "fr.lproj".
      resources.emplace(path.substr(std::string("/memory/").size()), path);
    }
    main_ = std::make_shared<MemoryBundle>("/memory", mainTexts_, std::move(resources));
  }
  return main_;
}

std::shared_ptr<const Bundle> MemoryBundles::bundleWithPath(const std::string& path) {
  MutexLock lock(mu_);
  auto it = folders_.find(path);
  if (it == folders_.end()) return nullptr;
  // Each call copies the texts into a new bundle, which later changes to folders_ do not reach.
  return std::make_shared<MemoryBundle>(path, it->second, std::map<std::string, std::string>{});
}

}  // namespace kestrava
