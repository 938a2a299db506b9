// Bundles on folders: resource paths, lazily loaded string tables and the main bundle.
#include "platform/bundle/folder_bundle.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/log.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "platform/bundle/strings_file.h"

#ifndef KESTRAVA_RESOURCES_DIR
// The fallback when the build defines no folder; being relative, it depends on the working
// directory.
#define KESTRAVA_RESOURCES_DIR "resources"
#endif

namespace kestrava {
namespace {

namespace fs = std::filesystem;

using Table = std::map<std::string, std::string, std::less<>>;

// A resource name stays inside its bundle: no separators, no "." or "..".
bool isPlainName(std::string_view name) {
  // The length 3 is given explicitly because the set contains a zero byte, at which a plain
  // literal would end.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// A bundle on one folder. Resource lookups go to the disk each time, while string tables are read
// once and then served from tables_, the one member that changes and so the one mu_ guards.
class FolderBundle final : public Bundle {
 public:
  FolderBundle(fs::path root, std::string developmentLocalization)
      : root_(std::move(root)), developmentLocalization_(std::move(developmentLocalization)) {}

  std::optional<std::string> pathForResource(std::string_view name,
                                             std::string_view type) const override {
    std::string file(name);
    if (!type.empty()) file.append(".").append(type);
    // Both are checked: an empty name with type "png" would pass as ".png", and a type can bring
    // in a separator that the name lacks.
    if (!isPlainName(name) || !isPlainName(file)) return std::nullopt;
    const fs::path path = root_ / file;
    // With an error code, exists does not throw; a path that cannot be examined counts as absent.
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    return path.string();
  }

  std::string localizedStringForKey(std::string_view key, std::string_view value,
                                    std::string_view table) const override {
    const std::string name = table.empty() ? "Localizable" : std::string(table);
    if (isPlainName(name)) {
      // The reference is used after mu_ is released. That holds because map entries stay in place
      // when others are inserted, and tables_ is never erased from or overwritten.
      const Table& entries = tableNamed(name);
      if (auto it = entries.find(key); it != entries.end()) return it->second;
    }
    // Reached for an unusable table name or a missing key. An entry whose text is empty was found,
    // so it is returned above as it stands.
    return std::string(value.empty() ? key : value);
  }

 private:
  // tableNamed loads a table on first use and keeps it; tables never change while running.
  const Table& tableNamed(const std::string& name) const EXCLUDES(mu_) {
    // Held while the file loads too, so two threads cannot load the same table twice; lookups in
    // other tables of this bundle wait meanwhile.
    MutexLock lock(mu_);
    auto it = tables_.find(name);
    if (it != tables_.end()) return it->second;
    const std::string file = name + ".strings";
    fs::path path = root_ / file;
    std::error_code ec;
    // The fallback is for a whole file, not for single keys: if the root has the table but lacks a
    // key, the .lproj folder is not consulted.
    if (!fs::exists(path, ec) && !developmentLocalization_.empty()) {
      path = root_ / (developmentLocalization_ + ".lproj") / file;
    }
    // The result is kept even when neither file exists, so a file added later is not noticed by
    // this bundle.
    return tables_.emplace(name, loadStringsFile(path.string()).entries).first->second;
  }

  const fs::path root_;
  const std::string developmentLocalization_;
  mutable Mutex mu_;
  mutable std::map<std::string, Table, std::less<>> tables_ GUARDED_BY(mu_);
};

}  // namespace

std::shared_ptr<const Bundle> openFolderBundle(const std::string& path,
                                               const std::string& developmentLocalization) {
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return nullptr;
  return std::make_shared<FolderBundle>(fs::path(path), developmentLocalization);
}

std::string resourcesFolder() {
  const char* configured = std::getenv("KESTRAVA_RESOURCES");
  // A variable that is set but empty counts as not set.
  return configured && *configured ? std::string(configured) : std::string(KESTRAVA_RESOURCES_DIR);
}

// The lambda runs at once, so capturing root by reference is fine. Either branch yields a bundle,
// so main_ is not null.
FolderBundles::FolderBundles(std::string root)
    : main_([&]() -> std::shared_ptr<const Bundle> {
        if (auto bundle = openFolderBundle(root, "en")) return bundle;
        logf("resources folder {} not found; texts show their keys", root);
        // An empty bundle still answers every lookup with the key.
        return std::make_shared<FolderBundle>(fs::path(root), "");
      }()) {}

std::shared_ptr<const Bundle> FolderBundles::mainBundle() {
  return main_;
}

// Makes a new bundle with its own empty table cache on each call, so a caller with many lookups
// should keep it. No development language is passed, so a missing table is not sought elsewhere.
std::shared_ptr<const Bundle> FolderBundles::bundleWithPath(const std::string& path) {
  return openFolderBundle(path);
}

// The folder is chosen on the first call; changing the environment variable afterwards has no
// effect.
std::shared_ptr<Bundles> platformBundles() {
  // Never destroyed: texts may still be read from other threads while the process ends.
  static const auto* const bundles =
      new std::shared_ptr<Bundles>(std::make_shared<FolderBundles>(resourcesFolder()));
  return *bundles;
}

}  // namespace kestrava
