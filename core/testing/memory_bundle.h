// In-memory bundles: the test double of the bundle seam. The main bundle holds localisation
// folders ("<code>.lproj") added by the test, each with a Localizable table.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/bundle.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava {

using StringTableEntries = std::map<std::string, std::string, std::less<>>;

// MemoryBundle serves one Localizable table and a set of resource names.
class MemoryBundle final : public Bundle {
 public:
  MemoryBundle(std::string path, StringTableEntries localizable,
               std::map<std::string, std::string> resources);

  std::optional<std::string> pathForResource(std::string_view name,
                                             std::string_view type) const override;
  std::string localizedStringForKey(std::string_view key, std::string_view value,
                                    std::string_view table) const override;

 private:
  const std::string path_;
  const StringTableEntries localizable_;
  const std::map<std::string, std::string> resources_;  // "name.type" -> path
};

// MemoryBundles: a main bundle with the texts given to it and one folder per added language.
class MemoryBundles final : public Bundles {
 public:
  explicit MemoryBundles(StringTableEntries mainTexts = {});

  // addLocalization adds the folder "<code>.lproj" with texts as its Localizable table. Call
  // before mainBundle is first used.
  void addLocalization(const std::string& code, StringTableEntries texts) EXCLUDES(mu_);

  std::shared_ptr<const Bundle> mainBundle() override EXCLUDES(mu_);
  std::shared_ptr<const Bundle> bundleWithPath(const std::string& path) override EXCLUDES(mu_);

 private:
  Mutex mu_;
  StringTableEntries mainTexts_ GUARDED_BY(mu_);
  std::map<std::string, StringTableEntries> folders_ GUARDED_BY(mu_);  // path -> texts
  std::shared_ptr<const Bundle> main_ GUARDED_BY(mu_);
};

}  // namespace kestrava
