// Bundle: the seam to the application's resources (folders of string tables), as the platform's
// NSBundle offers them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrava {

// Bundle is a folder of resources. Implementations are safe to use from any thread.
class Bundle {
 public:
  Bundle() = default;
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;
  virtual ~Bundle() = default;

  // pathForResource returns the path of the resource "name.type" of this bundle (a file or a
  // folder such as "fr-CA.lproj"), or nothing when there is none. A name that would leave the
  // bundle ("..", a slash) names nothing.
  virtual std::optional<std::string> pathForResource(std::string_view name,
                                                     std::string_view type) const = 0;

  // localizedStringForKey returns the text of key in the string table named table ("Localizable"
  // when table is empty). A key the table lacks gives value when value is non-empty, else the
  // key itself. Never fails: a missing or broken table is logged and reads as empty.
  virtual std::string localizedStringForKey(std::string_view key, std::string_view value,
                                            std::string_view table) const = 0;
};

// Bundles is where bundles come from: the application's main bundle and the bundle at a path
// that pathForResource gave. The platform implements it; start-up hands it to those that read
// texts (LocalizeManager::Environment).
class Bundles {
 public:
  Bundles() = default;
  Bundles(const Bundles&) = delete;
  Bundles& operator=(const Bundles&) = delete;
  virtual ~Bundles() = default;

  // mainBundle is the application's own bundle; it is never null.
  virtual std::shared_ptr<const Bundle> mainBundle() = 0;
  // bundleWithPath returns the bundle at path, or null when path is no bundle.
  virtual std::shared_ptr<const Bundle> bundleWithPath(const std::string& path) = 0;
};

}  // namespace kestrava
