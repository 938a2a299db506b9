// PlistValue, PlistDictionary and PlistArray: the loosely typed property-list values that every
// message, reply and record between the watch and the phone is made of.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava {

class PlistDictionary;
class PlistArray;
using PlistDictionaryPtr = std::shared_ptr<PlistDictionary>;
using PlistArrayPtr = std::shared_ptr<PlistArray>;

// PlistDate is an instant, held as microseconds since 1970-01-01 00:00:00 UTC.
struct PlistDate {
  std::int64_t microsSinceUnixEpoch = 0;
  friend bool operator==(const PlistDate&, const PlistDate&) = default;
};

// PlistData is an uninterpreted byte string.
struct PlistData {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const PlistData&, const PlistData&) = default;
};

// PlistValue holds one value of a kind, or nothing ("absent": what a lookup of a missing key
// gives). Containers are held by reference: copying a PlistValue that holds a dictionary shares
// that dictionary, as every holder of a record must see changes made through another.
//
//   PlistValue v = dict->get("Action");
//   if (isText(v, "Started")) ...
class PlistValue {
 public:
  enum class Kind {
    kAbsent,
    kString,
    kInteger,
    kReal,
    kBoolean,
    kDate,
    kData,
    kArray,
    kDictionary
  };

  PlistValue() = default;
  PlistValue(std::string s) : v_(std::move(s)) {}
  PlistValue(std::string_view s) : v_(std::string(s)) {}
  PlistValue(const char* s) : v_(std::string(s)) {}
  PlistValue(std::int64_t i) : v_(i) {}
  PlistValue(int i) : v_(static_cast<std::int64_t>(i)) {}
  PlistValue(double d) : v_(d) {}
  PlistValue(bool b) : v_(b) {}
  PlistValue(PlistDate d) : v_(d) {}
  PlistValue(PlistData d) : v_(std::move(d)) {}
  PlistValue(PlistArrayPtr a);
  PlistValue(PlistDictionaryPtr d);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isAbsent() const { return kind() == Kind::kAbsent; }
  bool isPresent() const { return !isAbsent(); }
  bool isString() const { return kind() == Kind::kString; }
  bool isNumber() const { return kind() == Kind::kInteger || kind() == Kind::kReal; }
  bool isDictionary() const { return kind() == Kind::kDictionary; }
  bool isArray() const { return kind() == Kind::kArray; }

  // Typed access; each returns nullptr (or an empty pointer) when the value is of another kind.
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&v_); }
  const double* real() const { return std::get_if<double>(&v_); }
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const PlistDate* date() const { return std::get_if<PlistDate>(&v_); }
  const PlistData* data() const { return std::get_if<PlistData>(&v_); }
  PlistArrayPtr array() const;
  PlistDictionaryPtr dictionary() const;

  // Deep equality: same kind and equal contents (containers compared item by item).
  friend bool operator==(const PlistValue& a, const PlistValue& b);

 private:
  std::variant<std::monostate, std::string, std::int64_t, double, bool, PlistDate, PlistData,
               PlistArrayPtr, PlistDictionaryPtr>
      v_;
};

// The kind's name for messages and logs: "string", "integer", "dictionary", ...
std::string_view kindName(PlistValue::Kind kind);

// Mutability of a container: fixed (messages as received, requests as built) or editable
// (records the watch changes in place). Changing a fixed container is refused and logged.
enum class Mutability { kFixed, kEditable };

// PlistDictionary maps string keys to present values. All operations are safe to call from
// several threads at once; each is atomic on its own.
class PlistDictionary {
 public:
  using Entries = std::map<std::string, PlistValue, std::less<>>;

  // PlistDictionary::make({{"MenuAction", "ClockIn"}}) builds a fixed dictionary. A pair whose
  // value is absent is left out.
  static PlistDictionaryPtr make(
      std::initializer_list<std::pair<std::string, PlistValue>> pairs = {},
      Mutability mutability = Mutability::kFixed);
  static PlistDictionaryPtr makeEditable(
      std::initializer_list<std::pair<std::string, PlistValue>> pairs = {}) {
    return make(pairs, Mutability::kEditable);
  }
  static PlistDictionaryPtr fromEntries(Entries entries,
                                        Mutability mutability = Mutability::kFixed);

  PlistDictionary(Entries entries, Mutability mutability);
  PlistDictionary(const PlistDictionary&) = delete;
  PlistDictionary& operator=(const PlistDictionary&) = delete;

  bool isEditable() const { return mutability_ == Mutability::kEditable; }

  // get returns the value for key, or an absent value.
  PlistValue get(std::string_view key) const EXCLUDES(mu_);
  bool contains(std::string_view key) const EXCLUDES(mu_);
  std::size_t size() const EXCLUDES(mu_);
  bool empty() const EXCLUDES(mu_) { return size() == 0; }
  std::vector<std::string> keys() const EXCLUDES(mu_);
  // entries returns a snapshot of the whole dictionary.
  Entries entries() const EXCLUDES(mu_);
  // forEach calls fn(key, value) for each entry in key order until fn returns false; it returns
  // whether every entry was seen. A fixed dictionary never changes, so it is walked where it
  // lies, without a copy; an editable one through a snapshot, so that fn may change it.
  template <class Fn>
  bool forEach(Fn&& fn) const EXCLUDES(mu_) {
    if (!isEditable()) return walk(fixedEntries(), fn);
    const Entries snapshot = entries();
    return walk(snapshot, fn);
  }

  // set stores value under key; an absent value removes the key. Returns false, and logs, when
  // the dictionary is fixed.
  bool set(std::string_view key, PlistValue value) EXCLUDES(mu_);
  bool remove(std::string_view key) EXCLUDES(mu_);

  // mutableCopy is a shallow, editable copy: nested containers stay shared.
  PlistDictionaryPtr mutableCopy() const EXCLUDES(mu_);

  friend bool operator==(const PlistDictionary& a, const PlistDictionary& b);

 private:
  template <class Fn>
  static bool walk(const Entries& entries, Fn& fn) {
    for (const auto& [key, value] : entries) {
      if (!fn(key, value)) return false;
    }
    return true;
  }

  // fixedEntries reads a fixed dictionary without the lock: nothing changes it after it is made.
  // The analysis cannot know that the dictionary is fixed.
  const Entries& fixedEntries() const NO_THREAD_SAFETY_ANALYSIS { return entries_; }

  const Mutability mutability_;
  mutable Mutex mu_;
  Entries entries_ GUARDED_BY(mu_);
};

// PlistArray is an ordered list of present values, safe to use from several threads at once.
class PlistArray {
 public:
  static PlistArrayPtr make(std::vector<PlistValue> items = {},
                            Mutability mutability = Mutability::kFixed);
  static PlistArrayPtr makeEditable(std::vector<PlistValue> items = {}) {
    return make(std::move(items), Mutability::kEditable);
  }

  PlistArray(std::vector<PlistValue> items, Mutability mutability);
  PlistArray(const PlistArray&) = delete;
  PlistArray& operator=(const PlistArray&) = delete;

  bool isEditable() const { return mutability_ == Mutability::kEditable; }
  std::size_t size() const EXCLUDES(mu_);
  bool empty() const EXCLUDES(mu_) { return size() == 0; }
  // at returns the item at index, or an absent value past the end.
  PlistValue at(std::size_t index) const EXCLUDES(mu_);
  std::vector<PlistValue> items() const EXCLUDES(mu_);
  // forEach calls fn(item) in order until fn returns false, as PlistDictionary::forEach does.
  template <class Fn>
  bool forEach(Fn&& fn) const EXCLUDES(mu_) {
    if (!isEditable()) return walk(fixedItems(), fn);
    const std::vector<PlistValue> snapshot = items();
    return walk(snapshot, fn);
  }

  // Changes; each returns false, and logs, on a fixed array or an index past the end.
  bool append(PlistValue value) EXCLUDES(mu_);
  bool replace(std::size_t index, PlistValue value) EXCLUDES(mu_);
  bool insert(std::size_t index, PlistValue value) EXCLUDES(mu_);
  bool removeAt(std::size_t index) EXCLUDES(mu_);
  bool clear() EXCLUDES(mu_);

  PlistArrayPtr mutableCopy() const EXCLUDES(mu_);

  friend bool operator==(const PlistArray& a, const PlistArray& b);

 private:
  template <class Fn>
  static bool walk(const std::vector<PlistValue>& items, Fn& fn) {
    for (const PlistValue& item : items) {
      if (!fn(item)) return false;
    }
    return true;
  }

  // fixedItems reads a fixed array without the lock: nothing changes it after it is made. The
  // analysis cannot know that the array is fixed.
  const std::vector<PlistValue>& fixedItems() const NO_THREAD_SAFETY_ANALYSIS { return items_; }

  const Mutability mutability_;
  mutable Mutex mu_;
  std::vector<PlistValue> items_ GUARDED_BY(mu_);
};

// describe renders a value readably for the diagnostic log, as "%@" would: dictionaries as
// { key = value; }, arrays as ( a, b ), strings quoted where they need it.
std::string describe(const PlistValue& value);

}  // namespace kestrava
