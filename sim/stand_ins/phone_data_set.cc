// Reading the stand-in's data set from JSON, with errors that name the file and the place.
#include "sim/stand_ins/phone_data_set.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <utility>

#include "core/json_text.h"
#include "core/plist_json.h"
#include "core/protocol_names.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;
using Pointer = json::json_pointer;

// A wrong kind at one place of the document. Thrown only inside this file and turned into the
// result's error before parsePhoneDataSet returns.
struct DataError {
  // Holds no file name; parsePhoneDataSet puts that in front, so the helpers that throw need not
  // know it.
  std::string message;
};

// Never returns, so a caller can use the value as the expected kind right after its check.
[[noreturn]] void wrongKind(const Pointer& at, std::string_view expected, const json& found) {
  throw DataError{
      fmt::format("{}: expected {}, found {}", jsonPlace(at), expected, jsonKindName(found))};
}

// Turns a failed conversion into a DataError, so that it leaves by the same path as the kind
// checks made here.
PlistValue toPlist(const json& j, const Pointer& at) {
  auto value = fromPlainJson(j, at);
  if (!value.ok()) throw DataError{value.message()};
  return std::move(value).value();
}

// The pointer leads into object and lasts no longer than the document. A key whose value is null
// still gives a pointer, so it reaches the kind checks and is refused there, not treated as
// missing.
const json* member(const json& object, const std::string& key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The kind is checked before converting, so dictionary() is asked of a converted object.
PlistDictionaryPtr requiredObject(const json& object, const std::string& key, const Pointer& at) {
  const json* j = member(object, key);
  if (!j) throw DataError{fmt::format("{}: missing, expected an object", jsonPlace(at / key))};
  if (!j->is_object()) wrongKind(at / key, "an object", *j);
  return toPlist(*j, at / key).dictionary();
}

// Only checks. The value reaches the data set with its converted record, and readDataSet relies on
// this check when it reads the identity strings.
void requiredString(const json& object, const std::string& key, const Pointer& at) {
  const json* j = member(object, key);
  if (!j) throw DataError{fmt::format("{}: missing, expected a string", jsonPlace(at / key))};
  if (!j->is_string()) wrongKind(at / key, "a string", *j);
}

// The fallback stands in for a missing key alone; a value of another kind is an error. The place
// is built from the document's root, so this and optionalString fit top-level members only.
bool optionalBool(const json& object, const std::string& key, bool fallback) {
  const json* j = member(object, key);
  if (!j) return fallback;
  if (!j->is_boolean()) wrongKind(Pointer() / key, "a boolean", *j);
  return j->get<bool>();
}

std::string optionalString(const json& object, const std::string& key) {
  const json* j = member(object, key);
  if (!j) return {};
  if (!j->is_string()) wrongKind(Pointer() / key, "a string", *j);
  return j->get<std::string>();
}

PhoneSegment readSegment(const json& j, const Pointer& at) {
  if (!j.is_object()) wrongKind(at, "an object", j);
  PhoneSegment segment;
  segment.record = requiredObject(j, "record", at);
  // Indexing a const json needs the key to exist, which requiredObject has just established.
  const json& record = j["record"];
  for (auto key : {names::kServiceOrderNo, names::kServiceOrderSegmentNo, names::kAction}) {
    requiredString(record, key, at / "record");
  }

  // Stays empty when the segment has no "texts"; the last loop then supplies all five.
  PlistDictionary::Entries texts;
  if (const json* given = member(j, "texts")) {
    if (!given->is_object()) wrongKind(at / "texts", "an object", *given);
    // Covers the five known texts. Further entries skip this string check and are kept in whatever
    // kind toPlist gives them.
    for (auto key : kSegmentTextKeys) {
      if (const json* text = member(*given, std::string(key)); text && !text->is_string()) {
        wrongKind(at / "texts" / std::string(key), "a string", *text);
      }
    }
    texts = toPlist(*given, at / "texts").dictionary()->entries();
  }
  // try_emplace leaves a text from the file alone and adds an empty one where the key is absent,
  // so a file giving one of the five ends up with that text and four empty ones.
  for (auto key : kSegmentTextKeys) texts.try_emplace(std::string(key), PlistValue(""));
  segment.texts = PlistDictionary::fromEntries(std::move(texts));
  return segment;
}

// The first problem found is thrown, so a read reports one error and no partly filled data set
// comes out.
PhoneDataSet readDataSet(const json& root) {
  if (!root.is_object()) wrongKind(Pointer(), "an object", root);
  PhoneDataSet data;
  data.employee = requiredObject(root, names::kEmployeeObj, Pointer());
  data.settings = requiredObject(root, names::kSettingsObj, Pointer());
  data.loggedIn = optionalBool(root, names::kIsLoggedIn, true);
  data.mealStarted = optionalBool(root, names::kIsMealStarted, false);
  data.allButtonsDisabled = optionalBool(root, names::kIsAllButtonsDisabled, false);
  data.googleApiKey = optionalString(root, names::kGoogleApiKey);
  data.googleLanguage = optionalString(root, names::kGoogleLanguage);

  const json* segments = member(root, "segments");
  if (!segments) throw DataError{"/segments: missing, expected an array"};
  // The array may be empty, which gives a phone with no segments.
  if (!segments->is_array()) wrongKind(Pointer() / "segments", "an array", *segments);
  // Keeps the two numbers as a pair, not as joined text, so order "1-2" with segment "3" stays
  // distinct from order "1" with segment "2-3".
  std::set<std::pair<std::string, std::string>> seen;
  for (std::size_t i = 0; i < segments->size(); ++i) {
    const Pointer at = Pointer() / "segments" / i;
    PhoneSegment segment = readSegment((*segments)[i], at);
    const json& record = (*segments)[i]["record"];
    // Must follow readSegment, which has checked that both members are strings.
    auto identity = std::make_pair(record[names::kServiceOrderNo].get<std::string>(),
                                   record[names::kServiceOrderSegmentNo].get<std::string>());
    if (!seen.insert(identity).second) {
      throw DataError{fmt::format("{}: segment {}-{} is listed twice", jsonPlace(at / "record"),
                                  identity.first, identity.second)};
    }
    data.segments.push_back(std::move(segment));
  }
  return data;
}

}  // namespace

Result<PhoneDataSet> parsePhoneDataSet(std::string_view text, std::string_view name) {
  auto root = parseJsonText(text, name);
  if (!root.ok()) return root.status();
  // Replaced by the guarded body, either with the data set or with the error of a caught
  // exception.
  Result<PhoneDataSet> result = Status::error("the data set was not read");
  const bool read = runGuarded("reading a phone data set", [&] {
    try {
      result = readDataSet(root.value());
    } catch (const DataError& e) {
      result = Status::error(fmt::format("{}: {}", name, e.message));
    } catch (const nlohmann::json::exception& e) {
      result = Status::error(fmt::format("{}: {}", name, e.what()));
    }
  });
  if (!read) return Status::error(fmt::format("{}: the data set could not be read", name));
  return result;
}

Result<PhoneDataSet> loadPhoneDataSet(const std::string& path) {
  std::error_code ec;
  // A missing path passes this test, so that the open below reports it with the system's reason.
  // The overloads taking ec report failures there instead of throwing.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    return Status::error(fmt::format("{}: cannot be read: not a regular file", path));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::error(fmt::format("{}: cannot be read: {}", path, std::strerror(errno)));
  std::ostringstream content;
  content << in.rdbuf();
  // An empty file does not set bad() on in, so it goes on to the parser as empty text.
  if (in.bad()) return Status::error(fmt::format("{}: read failed", path));
  return parsePhoneDataSet(content.str(), path);
}

std::string demoDataPath() {
  return KESTRAVA_PHONE_DEMO_DATA;
}

}  // namespace kestrava::sim
