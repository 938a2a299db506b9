// PageStorage: the page's own text store (the browser's localStorage), as the page's settings
// stores reach it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/status.h"

namespace kestrava {

// PageStorage holds texts by key for the page's origin, kept across reloads. Every call may fail
// (no storage at all, storage turned off, the quota full); a failure's message says why.
// Called on the page's thread.
class PageStorage {
 public:
  PageStorage() = default;
  PageStorage(const PageStorage&) = delete;
  PageStorage& operator=(const PageStorage&) = delete;
  virtual ~PageStorage() = default;

  // available tells whether the page has a storage at all; a failure says why not.
  virtual Status available() = 0;
  // getItem is the text under key, or nothing when no text is.
  virtual Result<std::optional<std::string>> getItem(std::string_view key) = 0;
  virtual Status setItem(std::string_view key, std::string_view value) = 0;
  virtual Status removeItem(std::string_view key) = 0;
};

}  // namespace kestrava
