// FakePageStorage: the page's storage in tests, a map that a test can turn off, fill up or
// write damaged texts into.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/page_storage.h"

namespace kestrava::test_support {

class FakePageStorage final : public PageStorage {
 public:
  Status available() override {
    return missing ? Status::error("localStorage is not defined") : Status();
  }
  Result<std::optional<std::string>> getItem(std::string_view key) override {
    if (auto it = items.find(key); it != items.end()) return std::optional(it->second);
    return std::optional<std::string>();
  }
  Status setItem(std::string_view key, std::string_view value) override {
    if (full) return Status::error("QuotaExceededError: the quota has been exceeded");
    items.insert_or_assign(std::string(key), std::string(value));
    return Status();
  }
  Status removeItem(std::string_view key) override {
    if (auto it = items.find(key); it != items.end()) items.erase(it);
    return Status();
  }

  bool missing = false;
  bool full = false;
  std::map<std::string, std::string, std::less<>> items;
};

}  // namespace kestrava::test_support
