// WatchSnapshot: everything the watch shows at one moment (the navigation stack with every
// object's state, the open alert or text input), as a value for tests and as JSON for the
// simulator. docs/snapshot.md describes the JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "screens/common/interface/interface_map.h"
#include "screens/common/interface/interface_object.h"
#include "screens/common/interface/interface_types.h"

namespace kestrava {

struct RowSnapshot;

// ObjectSnapshot is one interface object; the fields of other kinds keep their defaults.
struct ObjectSnapshot {
  std::string name;
  InterfaceObjectKind kind = InterfaceObjectKind::kLabel;
  bool hidden = false;

  // Label: text is what it shows; runs hold the styled text while attributed is true.
  std::string text;
  bool attributed = false;
  StyledText runs;
  Color textColor = palette::kWhite;
  double fontSize = 0;

  // Button: action names the method a tap runs; segue the screen a tap opens (identifier).
  std::string title;
  std::optional<Color> backgroundColor;
  Color titleColor = palette::kWhite;
  bool enabled = true;
  double alpha = 1;
  std::string action;
  std::string segue;
  std::vector<ObjectSnapshot> children;

  // Table: rowSegue is the screen a row tap opens, if the layout says so.
  std::string rowType;
  std::vector<RowSnapshot> rows;
  std::string rowSegue;

  // Map.
  std::optional<MKCoordinateRegion> region;
  std::vector<WKInterfaceMap::Annotation> pins;

  // find returns this object or one inside it named name, or nullptr.
  const ObjectSnapshot* find(std::string_view objectName) const;
  friend bool operator==(const ObjectSnapshot&, const ObjectSnapshot&) = default;
};

struct RowSnapshot {
  std::string rowType;
  std::vector<ObjectSnapshot> objects;

  const ObjectSnapshot* object(std::string_view name) const;
  friend bool operator==(const RowSnapshot&, const RowSnapshot&) = default;
};

// ScreenSnapshot is one screen of the navigation stack. placeholder marks a screen whose class is
// not built yet; busy, that the screen shows its busy indicator.
struct ScreenSnapshot {
  std::string identifier;
  std::string className;
  std::string title;
  bool placeholder = false;
  bool busy = false;
  bool active = false;
  std::vector<ObjectSnapshot> objects;

  // object finds an object of the screen (inside buttons too) by name, or returns nullptr.
  const ObjectSnapshot* object(std::string_view name) const;
  friend bool operator==(const ScreenSnapshot&, const ScreenSnapshot&) = default;
};

// presenter is the stack index of the screen that presented the alert or text input.
struct AlertSnapshot {
  std::optional<std::string> title;
  std::optional<std::string> message;
  std::vector<std::string> buttons;
  std::size_t presenter = 0;
  friend bool operator==(const AlertSnapshot&, const AlertSnapshot&) = default;
};

struct TextInputSnapshot {
  std::vector<std::string> suggestions;
  WKTextInputMode mode = WKTextInputMode::kPlain;
  std::size_t presenter = 0;
  friend bool operator==(const TextInputSnapshot&, const TextInputSnapshot&) = default;
};

// WatchSnapshot: stack[0] is the root screen, stack.back() the top one. activeIndex is the screen
// in view, or empty while an alert or text input covers the screens (or before start).
// sequence grows with every published snapshot. increaseContrast says the colours are the
// increased-contrast palette's (the platform's accessibility setting).
struct WatchSnapshot {
  std::uint64_t sequence = 0;
  bool increaseContrast = false;
  std::vector<ScreenSnapshot> stack;
  std::optional<std::size_t> activeIndex;
  std::optional<AlertSnapshot> alert;
  std::optional<TextInputSnapshot> textInput;

  const ScreenSnapshot* top() const { return stack.empty() ? nullptr : &stack.back(); }
  // active is the screen in view, or nullptr.
  const ScreenSnapshot* active() const {
    return activeIndex && *activeIndex < stack.size() ? &stack[*activeIndex] : nullptr;
  }
  // identifiers lists the stack's layout identifiers from the root up.
  std::vector<std::string> identifiers() const;
  // sameScreens compares everything but the sequence number.
  bool sameScreens(const WatchSnapshot& other) const;
};

// toJson renders the snapshot in the shape docs/snapshot.md gives.
nlohmann::json toJson(const WatchSnapshot& snapshot);
std::string toJsonText(const WatchSnapshot& snapshot, int indent = -1);

}  // namespace kestrava
