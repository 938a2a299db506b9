// Bundles on folders of the file system: the application's resources folder and its
// "<code>.lproj" folders, each holding "<table>.strings" string tables.
#pragma once

#include <memory>
#include <string>

#include "core/bundle.h"

namespace kestrava {

// openFolderBundle returns the bundle of the folder at path, or null when there is no such
// folder. A table the folder lacks is looked up in "<developmentLocalization>.lproj" when one is
// given, as the platform's main bundle falls back to the application's development language.
std::shared_ptr<const Bundle> openFolderBundle(const std::string& path,
                                               const std::string& developmentLocalization = "");

// resourcesFolder is the application's resources folder: $KESTRAVA_RESOURCES when set, else the
// folder the build was made from.
std::string resourcesFolder();

// FolderBundles: the main bundle is the folder at root with "en" as development language.
class FolderBundles final : public Bundles {
 public:
  explicit FolderBundles(std::string root);
  std::shared_ptr<const Bundle> mainBundle() override;
  std::shared_ptr<const Bundle> bundleWithPath(const std::string& path) override;

 private:
  const std::shared_ptr<const Bundle> main_;
};

// platformBundles is the application's bundles on resourcesFolder(), one for the process; start-up
// gives them to those that read texts.
std::shared_ptr<Bundles> platformBundles();

}  // namespace kestrava
