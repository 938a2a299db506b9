// Reading and checking the interface layout.
#include "platform/watch_host/interface_layout.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "screens/common/interface/row_controller.h"

#ifndef KESTRAVA_DEFAULT_RESOURCES_DIR
// Used when the build defines no folder. It is relative, so it resolves against the working
// directory of the process.
#define KESTRAVA_DEFAULT_RESOURCES_DIR "resources"
#endif

namespace kestrava {
namespace {

using nlohmann::json;

// inQuotes writes a name as the messages show it. Formatted with fmt rather than std::string's
// operator+, which g++ 12 at -O3 wrongly reports under -Wrestrict once inlined (GCC bug 105651).
std::string inQuotes(std::string_view s) {
  return fmt::format("\"{}\"", s);
}

// Gives "a, b" for two names and "none" for an empty list, so that a message never ends in an
// empty pair of brackets.
std::string joinNames(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Parser reads the JSON document into the layout model; every reader returns false after
// recording the first fault.
class Parser {
 public:
  // Kept by reference, so the registry must outlive the parser.
  explicit Parser(const ScreenClassRegistry& registry) : registry_(registry) {}

  // Works in three stages: JSON text to a document, document to model, then checks across the
  // whole model. The references are checked last because a screen may name one that comes later in
  // the document. The result is moved out of the members, so a Parser serves for one run.
  Result<std::shared_ptr<const InterfaceLayout>> run(std::string_view text) {
    json doc;
    try {
      // Only this call is inside the try. The readers below therefore test a value's type before
      // converting it, instead of relying on the library to throw.
      doc = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
      return failed(std::string("not valid JSON: ") + e.what());
    }
    // validate() runs only on a completely parsed model; whichever step fails has left its message
    // in error_.
    if (!parseDocument(doc) || !validate()) return failed(error_);
    return std::shared_ptr<const InterfaceLayout>(std::make_shared<const InterfaceLayout>(
        std::move(initialScreen_), std::move(screens_), std::move(rowTypes_)));
  }

 private:
  static Result<std::shared_ptr<const InterfaceLayout>> failed(std::string error) {
    return Status::error("interface layout refused: " + error);
  }

  // Returns false so that a caller can report and leave in one statement. It overwrites error_, so
  // the first fault survives only if every caller passes the false straight up.
  bool fail(const std::string& context, const std::string& problem) {
    error_ = context.empty() ? problem : context + ": " + problem;
    return false;
  }

  // Refuses unknown keys, so a misspelling such as "titel" is reported instead of leaving the
  // title silently unset.
  bool checkKeys(const json& obj, std::initializer_list<std::string_view> allowed,
                 const std::string& context) {
    // Tested before the loop: items() on an array yields its indexes as keys, and the message
    // would complain about an unknown key "0".
    if (!obj.is_object()) return fail(context, "must be a JSON object");
    for (const auto& [key, value] : obj.items()) {
      bool known = false;
      for (auto a : allowed) known = known || key == a;
      if (!known) return fail(context, "unknown key " + inQuotes(key));
    }
    return true;
  }

  // A missing optional key leaves out unchanged, so the caller's default stands. An optional
  // string may be empty; a required one may not.
  bool readString(const json& obj, const char* key, std::string& out, const std::string& context,
                  bool required) {
    auto it = obj.find(key);
    if (it == obj.end()) {
      return required ? fail(context, std::string("missing ") + inQuotes(key)) : true;
    }
    if (!it->is_string()) return fail(context, inQuotes(key) + " must be a string");
    out = it->get<std::string>();
    if (required && out.empty()) return fail(context, inQuotes(key) + " must not be empty");
    return true;
  }

  bool readBool(const json& obj, const char* key, bool& out, const std::string& context) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_boolean()) return fail(context, inQuotes(key) + " must be true or false");
    out = it->get<bool>();
    return true;
  }

  // Both bounds are allowed, and integers are accepted as well as fractions. With the range 1 to
  // 200, a size of 1 passes and 0.5 is refused. A missing key keeps the value already in out.
  bool readNumber(const json& obj, const char* key, double& out, double low, double high,
                  const std::string& context) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_number()) return fail(context, inQuotes(key) + " must be a number");
    out = it->get<double>();
    if (out < low || out > high) {
      return fail(context, inQuotes(key) + " must lie between " + std::to_string(low) + " and " +
                               std::to_string(high));
    }
    return true;
  }

  // Sets out only when all three parts pass, so [255, 128, 0] gives a color and [255, 128] gives
  // none. A part written as 1.0 is refused too, because the library reads it as a floating-point
  // number.
  bool readColor(const json& obj, const char* key, std::optional<Color>& out,
                 const std::string& context) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    const auto problem = inQuotes(key) + " must be [red, green, blue], each an integer 0 to 255";
    if (!it->is_array() || it->size() != 3) return fail(context, problem);
    int parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& c = (*it)[i];
      if (!c.is_number_integer()) return fail(context, problem);
      // Read into a wide type and checked before narrowing, so 300 is refused rather than wrapped.
      // An unsigned number too large for long long turns negative here and fails the same test.
      auto v = c.get<long long>();
      if (v < 0 || v > 255) return fail(context, problem);
      parts[i] = static_cast<int>(v);
    }
    out = Color{parts[0], parts[1], parts[2]};
    return true;
  }

  // Checks only the shape. Whether the destination exists is left to validate(), when all screens
  // are known.
  bool readSegue(const json& obj, const char* key, std::optional<LayoutSegue>& out,
                 const std::string& context) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    const auto segueContext = context + ": " + key;
    if (!checkKeys(*it, {"identifier", "destination"}, segueContext)) return false;
    LayoutSegue segue;
    if (!readString(*it, "identifier", segue.identifier, segueContext, false) ||
        !readString(*it, "destination", segue.destination, segueContext, true)) {
      return false;
    }
    out = std::move(segue);
    return true;
  }

  // Calls parseObject for each entry, which calls back here for a button's children. inRow is
  // handed down unchanged, so the limits on row content hold at every depth.
  bool parseObjects(const json& owner, const std::string& context, bool inRow,
                    std::vector<LayoutObject>& out) {
    auto it = owner.find("objects");
    if (it == owner.end()) return true;
    if (!it->is_array()) return fail(context, "\"objects\" must be an array");
    for (const auto& item : *it) {
      LayoutObject object;
      if (!parseObject(item, context, inRow, object)) return false;
      out.push_back(std::move(object));
    }
    return true;
  }

  // On failure out may be half filled; parseObjects then drops it and the whole parse stops.
  bool parseObject(const json& obj, const std::string& owner, bool inRow, LayoutObject& out) {
    if (!obj.is_object()) return fail(owner, "every object must be a JSON object");
    std::string kind;
    std::string name;
    // The name is read before the kind so that a fault in the kind can already say which object it
    // concerns.
    if (!readString(obj, "name", name, owner + ": object", true) ||
        !readString(obj, "kind", kind, owner + ": object " + inQuotes(name), true)) {
      return false;
    }
    const auto context = owner + ": " + kind + " " + inQuotes(name);
    if (!parseKind(kind, out.kind)) {
      return fail(context, "unknown kind (use label, button, table or map)");
    }
    out.name = name;
    // Each kind checks its own set of keys, so a key that belongs to another kind, such as "title"
    // on a label, is refused. "hidden" is allowed for all four and is read once after the switch.
    switch (out.kind) {
      case InterfaceObjectKind::kLabel: {
        if (!checkKeys(obj, {"name", "kind", "hidden", "text", "textColor", "fontSize"}, context))
          return false;
        double size = 0;
        if (!readString(obj, "text", out.textKey, context, false) ||
            !readColor(obj, "textColor", out.textColor, context) ||
            !readNumber(obj, "fontSize", size, 1, 200, context)) {
          return false;
        }
        // Copied only when the key is present; otherwise the placeholder 0 would pass for a chosen
        // size.
        if (obj.contains("fontSize")) out.fontSize = size;
        break;
      }
      case InterfaceObjectKind::kButton:
        if (!checkKeys(obj,
                       {"name", "kind", "hidden", "title", "backgroundColor", "enabled", "alpha",
                        "action", "segue", "objects"},
                       context) ||
            !readString(obj, "title", out.titleKey, context, false) ||
            !readColor(obj, "backgroundColor", out.backgroundColor, context) ||
            !readBool(obj, "enabled", out.enabled, context) ||
            !readNumber(obj, "alpha", out.alpha, 0, 1, context) ||
            !readString(obj, "action", out.action, context, false) ||
            !readSegue(obj, "segue", out.segue, context) ||
            !parseObjects(obj, context, inRow, out.children)) {
          return false;
        }
        // readString accepts an empty "action", which counts here as no action and may stand
        // beside a segue.
        if (!out.action.empty() && out.segue) {
          return fail(context, "has both an action and a segue; a tap can only do one");
        }
        if (inRow && (!out.action.empty() || out.segue)) {
          return fail(context,
                      "a row's button cannot have an action or a segue (a tap selects the row)");
        }
        break;
      case InterfaceObjectKind::kTable: {
        // This also keeps row types from referring to each other: only a table lists row types, so
        // no cycle of rows within rows can be described.
        if (inRow) return fail(context, "a row cannot hold a table");
        if (!checkKeys(obj, {"name", "kind", "hidden", "rowTypes", "rowSegue"}, context) ||
            !readSegue(obj, "rowSegue", out.rowSegue, context)) {
          return false;
        }
        auto it = obj.find("rowTypes");
        if (it == obj.end() || !it->is_array() || it->empty()) {
          return fail(context, "\"rowTypes\" must list at least one row type");
        }
        // Names are only collected here. An empty string passes this loop but fails in validate(),
        // because a row type's own name cannot be empty.
        for (const auto& rowType : *it) {
          if (!rowType.is_string()) return fail(context, "\"rowTypes\" must hold strings");
          out.rowTypes.push_back(rowType.get<std::string>());
        }
        break;
      }
      case InterfaceObjectKind::kMap:
        if (inRow) return fail(context, "a row cannot hold a map");
        if (!checkKeys(obj, {"name", "kind", "hidden"}, context)) return false;
        break;
    }
    return readBool(obj, "hidden", out.hidden, context);
  }

  // Fills the members in document order. "screens" is required and must not be empty, while
  // "rowTypes" may be missing.
  bool parseDocument(const json& doc) {
    if (!checkKeys(doc, {"initialScreen", "screens", "rowTypes"}, "document") ||
        !readString(doc, "initialScreen", initialScreen_, "document", true)) {
      return false;
    }
    auto screens = doc.find("screens");
    if (screens == doc.end() || !screens->is_array() || screens->empty()) {
      return fail("document", "\"screens\" must list at least one screen");
    }
    for (const auto& item : *screens) {
      LayoutScreen screen;
      if (!item.is_object()) return fail("screens", "every screen must be a JSON object");
      // Read ahead of the key check so that the later messages can name the screen.
      if (!readString(item, "identifier", screen.identifier, "screen", true)) return false;
      const auto context = "screen " + inQuotes(screen.identifier);
      if (!checkKeys(item, {"identifier", "class", "title", "objects"}, context) ||
          !readString(item, "class", screen.className, context, true) ||
          !readString(item, "title", screen.titleKey, context, false) ||
          !parseObjects(item, context, false, screen.objects)) {
        return false;
      }
      screens_.push_back(std::move(screen));
    }
    // Without this key the list stays empty. Such a layout can hold no table, since a table must
    // name at least one row type and validate() would not find it.
    if (auto rowTypes = doc.find("rowTypes"); rowTypes != doc.end()) {
      if (!rowTypes->is_array()) return fail("document", "\"rowTypes\" must be an array");
      for (const auto& item : *rowTypes) {
        LayoutRowType rowType;
        if (!item.is_object()) return fail("rowTypes", "every row type must be a JSON object");
        if (!readString(item, "rowType", rowType.name, "row type", true)) return false;
        const auto context = "row type " + inQuotes(rowType.name);
        if (!checkKeys(item, {"rowType", "class", "objects"}, context) ||
            !readString(item, "class", rowType.className, context, true) ||
            !parseObjects(item, context, true, rowType.objects)) {
          return false;
        }
        rowTypes_.push_back(std::move(rowType));
      }
    }
    return true;
  }

  // collect lists every object of a tree by name, refusing duplicates.
  bool collect(const std::vector<LayoutObject>& objects, const std::string& context,
               std::map<std::string, const LayoutObject*>& byName) {
    // Names must be unique through the whole tree, nested children included: a button "go" holding
    // a label "go" is refused. The same name on two screens is fine, because each screen and row
    // type starts with its own map. The map points into the vectors, which must not change while
    // it is in use.
    for (const auto& o : objects) {
      if (!byName.emplace(o.name, &o).second) {
        return fail(context, "two objects are named " + inQuotes(o.name));
      }
      if (!collect(o.children, context, byName)) return false;
    }
    return true;
  }

  // Every outlet the class declares must have an object of that name and kind. Objects without an
  // outlet are accepted, so a layout may hold purely decorative ones.
  bool checkOutlets(const std::vector<OutletDeclaration>& outlets,
                    const std::map<std::string, const LayoutObject*>& byName,
                    const std::string& context, const std::string& className) {
    for (const auto& outlet : outlets) {
      auto it = byName.find(outlet.name);
      if (it == byName.end()) {
        return fail(context, "class " + inQuotes(className) + " needs a " +
                                 std::string(kindName(outlet.kind)) + " named " +
                                 inQuotes(outlet.name));
      }
      if (it->second->kind != outlet.kind) {
        return fail(context, inQuotes(outlet.name) + " must be a " +
                                 std::string(kindName(outlet.kind)) + " for class " +
                                 inQuotes(className) + ", not a " +
                                 std::string(kindName(it->second->kind)));
      }
    }
    return true;
  }

  // Checks what one object cannot show by itself: unique names, known classes, outlets, and
  // references between parts. All screen identifiers and row type names are gathered before any
  // screen's objects are examined, so the order of screens in the document does not matter.
  bool validate() {
    std::set<std::string> identifiers;
    for (const auto& screen : screens_) {
      if (!identifiers.insert(screen.identifier).second) {
        return fail("screens", "two screens are named " + inQuotes(screen.identifier));
      }
    }
    std::set<std::string> rowTypeNames;
    for (const auto& rowType : rowTypes_) {
      const auto context = "row type " + inQuotes(rowType.name);
      if (!rowTypeNames.insert(rowType.name).second) {
        return fail("rowTypes", "two row types are named " + inQuotes(rowType.name));
      }
      // Row classes come from this lookup, not from the screen registry; null means the class is
      // unknown.
      const auto* outlets = rowClassOutlets(rowType.className);
      if (!outlets) return fail(context, "unknown row class " + inQuotes(rowType.className));
      std::map<std::string, const LayoutObject*> byName;
      if (!collect(rowType.objects, context, byName) ||
          !checkOutlets(*outlets, byName, context, rowType.className)) {
        return false;
      }
    }
    if (!identifiers.contains(initialScreen_)) {
      return fail("document",
                  "the initial screen " + inQuotes(initialScreen_) + " is not a screen");
    }
    for (const auto& screen : screens_) {
      const auto context = "screen " + inQuotes(screen.identifier);
      auto cls = registry_.find(screen.className);
      if (!cls) {
        return fail(context, "unknown class " + inQuotes(screen.className) +
                                 " (known classes: " + joinNames(registry_.classNames()) + ")");
      }
      std::map<std::string, const LayoutObject*> byName;
      if (!collect(screen.objects, context, byName) ||
          !checkOutlets(cls->outlets, byName, context, cls->name)) {
        return false;
      }
      // Covers nested objects too, since collect() flattened the tree. The map is sorted by name,
      // so with several faults the one reported is the first by object name, not by position in
      // the document.
      for (const auto& [name, object] : byName) {
        const auto objectContext =
            context + ": " + std::string(kindName(object->kind)) + " " + inQuotes(name);
        // Row types need no such check: parseObject already refuses actions and segues on buttons
        // inside a row.
        if (!object->action.empty() && !cls->hasAction(object->action)) {
          std::vector<std::string> actions;
          for (const auto& [actionName, fn] : cls->actions) actions.push_back(actionName);
          return fail(objectContext, "action " + inQuotes(object->action) +
                                         " is not an action of class " + inQuotes(cls->name) +
                                         " (its actions: " + joinNames(actions) + ")");
        }
        // Pointers, so that the two optionals are not copied into the list. An unset one is
        // skipped, and only a table can have a rowSegue.
        for (const auto* segue : {&object->segue, &object->rowSegue}) {
          if (*segue && !identifiers.contains((*segue)->destination)) {
            return fail(objectContext, "segue to " + inQuotes((*segue)->destination) +
                                           ", which is not a screen of the layout");
          }
        }
        // Empty for every kind but a table, so the loop needs no test of the kind.
        for (const auto& rowType : object->rowTypes) {
          if (!rowTypeNames.contains(rowType)) {
            return fail(objectContext, "unknown row type " + inQuotes(rowType));
          }
        }
      }
    }
    return true;
  }

  const ScreenClassRegistry& registry_;
  // Holds a message only after a step returned false.
  std::string error_;
  std::string initialScreen_;
  std::vector<LayoutScreen> screens_;
  std::vector<LayoutRowType> rowTypes_;
};

}  // namespace

// Stores the parts as given and checks nothing. The guarantees on names and references come from
// Parser::run, which validates before it builds the layout.
InterfaceLayout::InterfaceLayout(std::string initialScreen, std::vector<LayoutScreen> screens,
                                 std::vector<LayoutRowType> rowTypes)
    : initialScreen_(std::move(initialScreen)),
      screens_(std::move(screens)),
      rowTypes_(std::move(rowTypes)) {}

// Returns null for an unknown identifier. The pointer leads into the layout's own list, so it must
// not be used after the layout is gone. The initial screen and segue destinations of a parsed
// layout are found, because validate() refused any others.
const LayoutScreen* InterfaceLayout::screen(std::string_view identifier) const {
  for (const auto& s : screens_) {
    if (s.identifier == identifier) return &s;
  }
  return nullptr;
}

// Follows the same rules as screen(): null when there is no match, otherwise a pointer that lives
// as long as the layout.
const LayoutRowType* InterfaceLayout::rowType(std::string_view name) const {
  for (const auto& r : rowTypes_) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// The registry is needed only during the call; the finished layout keeps no reference to it.
Result<std::shared_ptr<const InterfaceLayout>> parseInterfaceLayout(
    std::string_view json, const ScreenClassRegistry& registry) {
  return Parser(registry).run(json);
}

Result<std::shared_ptr<const InterfaceLayout>> loadInterfaceLayout(
    const std::filesystem::path& path, const ScreenClassRegistry& registry) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Status::error("interface layout refused: cannot read " + path.string());
  }
  std::ostringstream text;
  // An empty file leaves the text empty, and the JSON parser then reports it as invalid.
  text << in.rdbuf();
  auto result = parseInterfaceLayout(text.str(), registry);
  // The parser knows only the text, so the path is added here to show which file was refused.
  if (!result.ok()) return Status::error(result.message() + " (" + path.string() + ")");
  return result;
}

// Only builds the path; a missing file is reported by loadInterfaceLayout. An empty
// KESTRAVA_RESOURCES counts as unset and falls back to the built-in folder.
std::filesystem::path defaultInterfaceLayoutPath() {
  const char* dir = std::getenv("KESTRAVA_RESOURCES");
  std::filesystem::path base = (dir && *dir) ? dir : KESTRAVA_DEFAULT_RESOURCES_DIR;
  return base / "interface_layout.json";
}

}  // namespace kestrava
