// Test helpers: property-list values to and from plain JSON, and a "holds at least" comparison
// that names the place of the first difference.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/plist_json.h"
#include "core/plist_value.h"

namespace kestrava::sim::testing {

// Fixtures are plain JSON: a value that does not convert is a mistake in the test itself.
inline PlistValue fromJson(const nlohmann::json& j) {
  auto value = fromPlainJson(j);
  EXPECT_TRUE(value.ok()) << value.message();
  return value.valueOr(PlistValue());
}

inline PlistDictionaryPtr dictFromJson(std::string_view text) {
  return fromJson(nlohmann::json::parse(text)).dictionary();
}

inline nlohmann::json toJson(const PlistValue& v) {
  return toPlainJson(v);
}

// holdsAtLeast: every key of an expected object is in the actual one with a matching value
// (the value "<absent>" requires the key to be missing); an expected empty object requires an
// empty one; arrays match item by item and have the same length; other values are equal.
inline ::testing::AssertionResult holdsAtLeast(const nlohmann::json& expected,
                                               const nlohmann::json& actual,
                                               const std::string& at = "") {
  if (expected.is_object()) {
    if (!actual.is_object()) {
      return ::testing::AssertionFailure() << at << ": expected an object, got " << actual.dump();
    }
    if (expected.empty() && !actual.empty()) {
      return ::testing::AssertionFailure() << at << ": expected {}, got " << actual.dump();
    }
    for (const auto& [k, v] : expected.items()) {
      const bool present = actual.contains(k);
      if (v == "<absent>") {
        if (present) return ::testing::AssertionFailure() << at << "/" << k << ": expected absent";
        continue;
      }
      if (!present) return ::testing::AssertionFailure() << at << "/" << k << ": missing";
      auto r = holdsAtLeast(v, actual[k], at + "/" + k);
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (expected.is_array()) {
    if (!actual.is_array() || actual.size() != expected.size()) {
      return ::testing::AssertionFailure()
             << at << ": expected an array of " << expected.size() << ", got " << actual.dump();
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
      auto r = holdsAtLeast(expected[i], actual[i], at + "/" + std::to_string(i));
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (expected != actual) {
    return ::testing::AssertionFailure()
           << at << ": expected " << expected.dump() << ", got " << actual.dump();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kestrava::sim::testing
