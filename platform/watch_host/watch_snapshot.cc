// Snapshot lookups and the JSON rendering.
#include "platform/watch_host/watch_snapshot.h"

#include <nlohmann/json.hpp>

namespace kestrava {
namespace {

using nlohmann::json;

// Renders a snapshot as JSON and finds objects in it by name. toJson walks the stack from the root
// up, and objectsJson and objectJson call each other to descend into buttons and table rows. The
// lookups share findIn, which with ObjectSnapshot::find forms a depth-first search. The pointers
// they return point into the snapshot's own vectors, so they last only while that snapshot lives
// unchanged.
json colorJson(const Color& c) {
  return json{{"red", c.red}, {"green", c.green}, {"blue", c.blue}};
}

json optionalColorJson(const std::optional<Color>& c) {
  return c ? colorJson(*c) : json(nullptr);
}

json optionalTextJson(const std::optional<std::string>& s) {
  return s ? json(*s) : json(nullptr);
}

// Treats an empty name as absent. optionalTextJson differs: a text that is present but empty stays
// "" there.
json nameOrNull(const std::string& s) {
  return s.empty() ? json(nullptr) : json(s);
}

// Declared ahead because objectsJson and objectJson call each other.
json objectJson(const ObjectSnapshot& o);

json objectsJson(const std::vector<ObjectSnapshot>& objects) {
  // Starting from an array makes an empty list render as []; a default json value would render as
  // null.
  json out = json::array();
  for (const auto& o : objects) out.push_back(objectJson(o));
  return out;
}

json objectJson(const ObjectSnapshot& o) {
  json out{{"name", o.name}, {"kind", kindName(o.kind)}, {"hidden", o.hidden}};
  switch (o.kind) {
    case InterfaceObjectKind::kLabel: {
      json runs = json::array();
      for (const auto& r : o.runs) {
        runs.push_back(
            {{"text", r.text}, {"size", r.fontSize}, {"color", optionalColorJson(r.color)}});
      }
      out["text"] = o.text;
      out["attributed"] = o.attributed;
      out["runs"] = std::move(runs);
      out["textColor"] = colorJson(o.textColor);
      out["fontSize"] = o.fontSize;
      break;
    }
    case InterfaceObjectKind::kButton:
      out["title"] = o.title;
      out["backgroundColor"] = optionalColorJson(o.backgroundColor);
      out["titleColor"] = colorJson(o.titleColor);
      out["enabled"] = o.enabled;
      out["alpha"] = o.alpha;
      out["action"] = nameOrNull(o.action);
      out["segue"] = nameOrNull(o.segue);
      out["objects"] = objectsJson(o.children);
      break;
    case InterfaceObjectKind::kTable: {
      json rows = json::array();
      for (const auto& r : o.rows) {
        rows.push_back({{"rowType", r.rowType}, {"objects", objectsJson(r.objects)}});
      }
      out["rowType"] = nameOrNull(o.rowType);
      out["rowSegue"] = nameOrNull(o.rowSegue);
      out["rows"] = std::move(rows);
      break;
    }
    case InterfaceObjectKind::kMap: {
      json pins = json::array();
      for (const auto& p : o.pins) {
        pins.push_back({{"latitude", p.coordinate.latitude},
                        {"longitude", p.coordinate.longitude},
                        {"color", pinColorName(p.pinColor)}});
      }
      out["region"] = o.region ? json{{"center",
                                       {{"latitude", o.region->center.latitude},
                                        {"longitude", o.region->center.longitude}}},
                                      {"span",
                                       {{"latitudeDelta", o.region->span.latitudeDelta},
                                        {"longitudeDelta", o.region->span.longitudeDelta}}}}
                               : json(nullptr);
      out["pins"] = std::move(pins);
      break;
    }
  }
  return out;
}

const ObjectSnapshot* findIn(const std::vector<ObjectSnapshot>& objects, std::string_view name) {
  // The first match in vector order wins, and an object's descendants are searched before its next
  // sibling.
  for (const auto& o : objects) {
    if (const auto* found = o.find(name)) return found;
  }
  return nullptr;
}

std::string_view modeName(WKTextInputMode mode) {
  switch (mode) {
    case WKTextInputMode::kPlain:
      return "plain";
    case WKTextInputMode::kAllowEmoji:
      return "allowEmoji";
    case WKTextInputMode::kAllowAnimatedEmoji:
      return "allowAnimatedEmoji";
  }
  // Reached only by a value outside the enumerators, which is then reported as plain.
  return "plain";
}

}  // namespace

// Tests the object itself before its children. Table rows are not searched; their objects are
// reached through RowSnapshot::object.
const ObjectSnapshot* ObjectSnapshot::find(std::string_view objectName) const {
  if (name == objectName) return this;
  return findIn(children, objectName);
}

const ObjectSnapshot* RowSnapshot::object(std::string_view name) const {
  return findIn(objects, name);
}

const ObjectSnapshot* ScreenSnapshot::object(std::string_view name) const {
  return findIn(objects, name);
}

std::vector<std::string> WatchSnapshot::identifiers() const {
  std::vector<std::string> out;
  for (const auto& s : stack) out.push_back(s.identifier);
  return out;
}

bool WatchSnapshot::sameScreens(const WatchSnapshot& other) const {
  return increaseContrast == other.increaseContrast && stack == other.stack &&
         activeIndex == other.activeIndex && alert == other.alert && textInput == other.textInput;
}

json toJson(const WatchSnapshot& snapshot) {
  json stack = json::array();
  for (const auto& s : snapshot.stack) {
    stack.push_back({{"identifier", s.identifier},
                     {"class", s.className},
                     {"title", s.title},
                     {"placeholder", s.placeholder},
                     {"busy", s.busy},
                     {"active", s.active},
                     {"objects", objectsJson(s.objects)}});
  }
  json out{{"sequence", snapshot.sequence},
           {"increaseContrast", snapshot.increaseContrast},
           {"stack", std::move(stack)},
           {"active", snapshot.activeIndex ? json(*snapshot.activeIndex) : json(nullptr)},
           {"alert", nullptr},
           {"textInput", nullptr}};
  if (const auto& a = snapshot.alert) {
    out["alert"] = {{"title", optionalTextJson(a->title)},
                    {"message", optionalTextJson(a->message)},
                    {"buttons", a->buttons},
                    {"presenter", a->presenter}};
  }
  if (const auto& t = snapshot.textInput) {
    out["textInput"] = {
        {"suggestions", t->suggestions}, {"mode", modeName(t->mode)}, {"presenter", t->presenter}};
  }
  return out;
}

std::string toJsonText(const WatchSnapshot& snapshot, int indent) {
  // Texts from the phone may hold invalid UTF-8; replace rather than fail.
  return toJson(snapshot).dump(indent, ' ', false, json::error_handler_t::replace);
}

}  // namespace kestrava
