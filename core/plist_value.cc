// Shared, thread-safe property-list containers and their readable description.
#include "core/plist_value.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>

#include "core/log.h"

namespace kestrava {

// Holds property-list values in a variant whose arrays and dictionaries are shared containers, so
// a copied value still refers to the same container and sees later edits. A null container pointer
// leaves the value absent, and containers never store an absent value, so a missing entry and an
// absent one are the same thing. Each container locks its own mutex for every access and hands out
// copies, never references. Equality, copying and description work on those snapshots, so no lock
// is held while they go into nested containers.
PlistValue::PlistValue(PlistArrayPtr a) {
  if (a) v_ = std::move(a);
}
PlistValue::PlistValue(PlistDictionaryPtr d) {
  if (d) v_ = std::move(d);
}

// Null when the value is of another kind. Otherwise the pointer is to the shared array itself, so
// edits through it show in every value that holds it.
PlistArrayPtr PlistValue::array() const {
  const auto* p = std::get_if<PlistArrayPtr>(&v_);
  return p ? *p : nullptr;
}
PlistDictionaryPtr PlistValue::dictionary() const {
  const auto* p = std::get_if<PlistDictionaryPtr>(&v_);
  return p ? *p : nullptr;
}

// Kinds must match first, so the integer 1 and the real 1.0 differ. Containers compare by content,
// since the variant's own comparison would only compare the pointers. A NaN differs even from
// itself, yet an array holding one equals itself through the pointer shortcut.
bool operator==(const PlistValue& a, const PlistValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case PlistValue::Kind::kArray: {
      auto x = a.array(), y = b.array();
      return x == y || *x == *y;
    }
    case PlistValue::Kind::kDictionary: {
      auto x = a.dictionary(), y = b.dictionary();
      return x == y || *x == *y;
    }
    default:
      return a.v_ == b.v_;
  }
}

std::string_view kindName(PlistValue::Kind kind) {
  switch (kind) {
    case PlistValue::Kind::kAbsent:
      return "absent";
    case PlistValue::Kind::kString:
      return "string";
    case PlistValue::Kind::kInteger:
      return "integer";
    case PlistValue::Kind::kReal:
      return "real";
    case PlistValue::Kind::kBoolean:
      return "boolean";
    case PlistValue::Kind::kDate:
      return "date";
    case PlistValue::Kind::kData:
      return "data";
    case PlistValue::Kind::kArray:
      return "array";
    case PlistValue::Kind::kDictionary:
      return "dictionary";
  }
  return "unknown";
}

// ---- PlistDictionary ----

PlistDictionary::PlistDictionary(Entries entries, Mutability mutability)
    : mutability_(mutability), entries_(std::move(entries)) {
  // No lock is needed, because no other thread can know the object during construction.
  std::erase_if(entries_, [](const auto& kv) { return kv.second.isAbsent(); });
}

PlistDictionaryPtr PlistDictionary::make(
    std::initializer_list<std::pair<std::string, PlistValue>> pairs, Mutability mutability) {
  Entries entries;
  // The last pair of a repeated key wins, and absent values are dropped only afterwards: "a" = 1
  // followed by "a" = absent leaves no "a" at all.
  for (const auto& [k, v] : pairs) entries.insert_or_assign(k, v);
  return fromEntries(std::move(entries), mutability);
}

PlistDictionaryPtr PlistDictionary::fromEntries(Entries entries, Mutability mutability) {
  return std::make_shared<PlistDictionary>(std::move(entries), mutability);
}

// An absent result means the key is missing, because absent values are not stored. A container
// comes back shared, not copied.
PlistValue PlistDictionary::get(std::string_view key) const {
  MutexLock lock(mu_);
  auto it = entries_.find(key);
  return it == entries_.end() ? PlistValue() : it->second;
}

bool PlistDictionary::contains(std::string_view key) const {
  MutexLock lock(mu_);
  return entries_.find(key) != entries_.end();
}

std::size_t PlistDictionary::size() const {
  MutexLock lock(mu_);
  return entries_.size();
}

std::vector<std::string> PlistDictionary::keys() const {
  MutexLock lock(mu_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& kv : entries_) out.push_back(kv.first);
  return out;
}

// The copy is shallow: nested arrays and dictionaries are still the shared ones.
PlistDictionary::Entries PlistDictionary::entries() const {
  MutexLock lock(mu_);
  return entries_;
}

// The result tells whether the dictionary may be edited, not whether it changed: removing a
// missing key also returns true.
bool PlistDictionary::set(std::string_view key, PlistValue value) {
  // Tested before locking, so the log is written without holding the mutex.
  if (!isEditable()) {
    logLine(fmt::format("refused to set \"{}\" in a fixed dictionary", key));
    return false;
  }
  MutexLock lock(mu_);
  if (value.isAbsent()) {
    // Erases through the iterator because std::map has no erase by string_view before C++23.
    if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
  } else {
    entries_.insert_or_assign(std::string(key), std::move(value));
  }
  return true;
}

bool PlistDictionary::remove(std::string_view key) {
  return set(key, PlistValue());
}

// Only the outer dictionary becomes editable; nested containers are shared with the original and
// keep their own mutability.
PlistDictionaryPtr PlistDictionary::mutableCopy() const {
  return fromEntries(entries(), Mutability::kEditable);
}

bool operator==(const PlistDictionary& a, const PlistDictionary& b) {
  if (&a == &b) return true;
  // Snapshots first, so that no two locks are ever held together.
  return a.entries() == b.entries();
}

// ---- PlistArray ----

PlistArray::PlistArray(std::vector<PlistValue> items, Mutability mutability)
    : mutability_(mutability), items_(std::move(items)) {
  // Later items move up: 1, absent, 2 becomes 1, 2, with the 2 at index 1.
  std::erase_if(items_, [](const PlistValue& v) { return v.isAbsent(); });
}

PlistArrayPtr PlistArray::make(std::vector<PlistValue> items, Mutability mutability) {
  return std::make_shared<PlistArray>(std::move(items), mutability);
}

std::size_t PlistArray::size() const {
  MutexLock lock(mu_);
  return items_.size();
}

// An index past the end gives an absent value, which cannot be mistaken for an item since none is
// absent.
PlistValue PlistArray::at(std::size_t index) const {
  MutexLock lock(mu_);
  return index < items_.size() ? items_[index] : PlistValue();
}

std::vector<PlistValue> PlistArray::items() const {
  MutexLock lock(mu_);
  return items_;
}

namespace {
// Always returns false, so an editing method can log and return in one statement.
bool refuseFixedArray(std::string_view what) {
  logLine(fmt::format("refused to {} a fixed array", what));
  return false;
}
}  // namespace

bool PlistArray::append(PlistValue value) {
  if (!isEditable()) return refuseFixedArray("append to");
  // An absent value is turned down without a log line, unlike an edit of a fixed array.
  if (value.isAbsent()) return false;
  MutexLock lock(mu_);
  items_.push_back(std::move(value));
  return true;
}

bool PlistArray::replace(std::size_t index, PlistValue value) {
  if (!isEditable()) return refuseFixedArray("change");
  if (value.isAbsent()) return false;
  MutexLock lock(mu_);
  // Checked under the same lock as the write; otherwise another thread could shorten the array in
  // between.
  if (index >= items_.size()) return false;
  items_[index] = std::move(value);
  return true;
}

bool PlistArray::insert(std::size_t index, PlistValue value) {
  if (!isEditable()) return refuseFixedArray("insert into");
  if (value.isAbsent()) return false;
  MutexLock lock(mu_);
  // The index may equal the size here, which appends: with 3 items, insert at 3 works while
  // replace at 3 returns false.
  if (index > items_.size()) return false;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
  return true;
}

bool PlistArray::removeAt(std::size_t index) {
  if (!isEditable()) return refuseFixedArray("remove from");
  MutexLock lock(mu_);
  if (index >= items_.size()) return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// Returns true for an array that was already empty.
bool PlistArray::clear() {
  if (!isEditable()) return refuseFixedArray("clear");
  MutexLock lock(mu_);
  items_.clear();
  return true;
}

// Shallow, like the dictionary's copy. items() has released the lock before the new array is made.
PlistArrayPtr PlistArray::mutableCopy() const {
  return make(items(), Mutability::kEditable);
}

bool operator==(const PlistArray& a, const PlistArray& b) {
  if (&a == &b) return true;
  return a.items() == b.items();
}

// ---- description ----

namespace {

// The empty string is quoted so that it stays visible. Bytes from 0x80 up pass, so UTF-8 letters
// alone need no quotes: "a.b" stays bare and "a-b" is quoted. The unsigned char matters, as
// isalnum is undefined for negative values.
bool needsQuotes(const std::string& s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) return true;
  }
  return false;
}

std::string quoted(const std::string& s) {
  if (!needsQuotes(s)) return s;
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// The caller has already written the indentation before the value, so pad is used only for the
// lines that a container adds, its closing bracket included.
void describeInto(const PlistValue& v, int indent, std::string& out) {
  const std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
  switch (v.kind()) {
    case PlistValue::Kind::kAbsent:
      out += "(null)";
      break;
    case PlistValue::Kind::kString:
      out += quoted(*v.string());
      break;
    case PlistValue::Kind::kInteger:
      out += fmt::format("{}", *v.integer());
      break;
    case PlistValue::Kind::kReal:
      out += fmt::format("{}", *v.real());
      break;
    case PlistValue::Kind::kBoolean:
      out += *v.boolean() ? "1" : "0";
      break;
    case PlistValue::Kind::kDate: {
      const auto micros = v.date()->microsSinceUnixEpoch;
      out += fmt::format("<date {}.{:06} s>", micros / 1000000, std::abs(micros % 1000000));
      break;
    }
    case PlistValue::Kind::kData:
      // Only the size is written, so large data does not swell the description.
      out += fmt::format("<{} bytes>", v.data()->bytes.size());
      break;
    case PlistValue::Kind::kArray: {
      // The snapshot keeps the size steady during the loop, which the comma test relies on to
      // leave the last item without one.
      const auto items = v.array()->items();
      out += "(\n";
      for (std::size_t i = 0; i < items.size(); ++i) {
        out += pad + "    ";
        describeInto(items[i], indent + 1, out);
        out += i + 1 < items.size() ? ",\n" : "\n";
      }
      out += pad + ")";
      break;
    }
    case PlistValue::Kind::kDictionary: {
      out += "{\n";
      for (const auto& [k, item] : v.dictionary()->entries()) {
        out += pad + "    " + quoted(k) + " = ";
        describeInto(item, indent + 1, out);
        out += ";\n";
      }
      out += pad + "}";
      break;
    }
  }
}

}  // namespace

// An array of 1 and "a b" comes out on four lines: an opening bracket, 1 with a comma, "a b" in
// quotes, and a closing bracket, with the items indented by four spaces.
std::string describe(const PlistValue& value) {
  std::string out;
  describeInto(value, 0, out);
  return out;
}

}  // namespace kestrava
