// Test helpers: property-list values to and from JSON, and a "holds at least" comparison that
// names the place of the first difference.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/plist_value.h"

namespace kestrava::sim::testing {

// Converts between JSON and property-list values in both directions, and compares two JSON trees.
// fromJson and toJson recurse through a tree, picking the result by the type of the current node,
// while dictFromJson parses text first and then takes the dictionary out of the converted value.
// holdsAtLeast works on JSON alone, so a property list has to go through toJson before it can be
// compared. It stops at the first difference and carries the path to the current node down in its
// last argument.
inline PlistValue fromJson(const nlohmann::json& j) {
  using nlohmann::json;
  switch (j.type()) {
    case json::value_t::string:
      return PlistValue(j.get<std::string>());
    case json::value_t::boolean:
      return PlistValue(j.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      // The JSON parser stores 7 as unsigned and -7 as signed, so both cases are needed for whole
      // numbers to end up as int64.
      return PlistValue(j.get<std::int64_t>());
    case json::value_t::number_float:
      return PlistValue(j.get<double>());
    case json::value_t::array: {
      std::vector<PlistValue> items;
      for (const auto& item : j) items.push_back(fromJson(item));
      return PlistValue(PlistArray::make(std::move(items)));
    }
    case json::value_t::object: {
      PlistDictionary::Entries entries;
      for (const auto& [k, v] : j.items()) entries.emplace(k, fromJson(v));
      return PlistValue(PlistDictionary::fromEntries(std::move(entries)));
    }
    default:
      return PlistValue();
  }
}

inline PlistDictionaryPtr dictFromJson(std::string_view text) {
  // Malformed text makes parse throw, which ends the calling test with an error before any value
  // is built.
  return fromJson(nlohmann::json::parse(text)).dictionary();
}

inline nlohmann::json toJson(const PlistValue& v) {
  using nlohmann::json;
  switch (v.kind()) {
    case PlistValue::Kind::kString:
      return *v.string();
    case PlistValue::Kind::kInteger:
      return *v.integer();
    case PlistValue::Kind::kReal:
      return *v.real();
    case PlistValue::Kind::kBoolean:
      return *v.boolean();
    case PlistValue::Kind::kArray: {
      // Starting from an explicit array keeps an empty list as []; a default json would stay null
      // when the loop adds nothing. The object case below does the same for {}.
      json a = json::array();
      for (const auto& item : v.array()->items()) a.push_back(toJson(item));
      return a;
    }
    case PlistValue::Kind::kDictionary: {
      json o = json::object();
      for (const auto& [k, item] : v.dictionary()->entries()) o[k] = toJson(item);
      return o;
    }
    default:
      return nullptr;
  }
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
    // This has to come before the loop, which has nothing to check for an empty expected object
    // and would accept any actual one.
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
      // Presence is settled above because indexing a const object by a missing key is not allowed.
      // The path grows by one step per level, as in "/Orders/0/City".
      auto r = holdsAtLeast(v, actual[k], at + "/" + k);
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (expected.is_array()) {
    // Equal sizes keep actual[i] in range below. Items that are objects may still hold extra keys,
    // since each goes through holdsAtLeast again.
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
  // Numbers compare by value across JSON number types, so 1 equals 1.0, but the text "1" does not
  // equal 1.
  if (expected != actual) {
    return ::testing::AssertionFailure()
           << at << ": expected " << expected.dump() << ", got " << actual.dump();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kestrava::sim::testing
