// InterfaceLayout: the watch's interface layout (the storyboard), read from
// resources/interface_layout.json: the screens with their identifiers, classes and objects, the
// row types of tables, button actions and segues.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "screens/common/interface/interface_object.h"
#include "screens/common/interface/interface_types.h"
#include "screens/common/interface/screen_class_registry.h"

namespace kestrava {

// LayoutSegue opens the screen with layout identifier destination.
struct LayoutSegue {
  std::string identifier;
  std::string destination;
};

// LayoutObject is one interface object with its defaults. Texts are localisation keys, looked up
// when a screen is made; an empty key means no text.
struct LayoutObject {
  std::string name;
  InterfaceObjectKind kind = InterfaceObjectKind::kLabel;
  bool hidden = false;
  // Label.
  std::string textKey;
  std::optional<Color> textColor;
  std::optional<double> fontSize;
  // Button. A button holds either an action (a method of the screen's class) or a segue.
  std::string titleKey;
  std::optional<Color> backgroundColor;
  bool enabled = true;
  double alpha = 1;
  std::string action;
  std::optional<LayoutSegue> segue;
  // Table: the row types its rows may have, and the segue a row tap follows, if any.
  std::vector<std::string> rowTypes;
  std::optional<LayoutSegue> rowSegue;
  // Objects shown inside a button (a row's coloured background holds the row's label).
  std::vector<LayoutObject> children;
};

struct LayoutScreen {
  std::string identifier;
  std::string className;
  std::string titleKey;
  std::vector<LayoutObject> objects;
};

struct LayoutRowType {
  std::string name;
  std::string className;
  std::vector<LayoutObject> objects;
};

// InterfaceLayout is a layout that passed validation. Immutable; safe from any thread.
class InterfaceLayout {
 public:
  InterfaceLayout(std::string initialScreen, std::vector<LayoutScreen> screens,
                  std::vector<LayoutRowType> rowTypes);

  const std::string& initialScreen() const { return initialScreen_; }
  const std::vector<LayoutScreen>& screens() const { return screens_; }
  const std::vector<LayoutRowType>& rowTypes() const { return rowTypes_; }
  // screen and rowType return nullptr for a name the layout does not have.
  const LayoutScreen* screen(std::string_view identifier) const;
  const LayoutRowType* rowType(std::string_view name) const;

 private:
  std::string initialScreen_;
  std::vector<LayoutScreen> screens_;
  std::vector<LayoutRowType> rowTypes_;
};

// parseInterfaceLayout reads a layout from JSON text and checks it against registry: every class
// must be registered or declared there, every button action must be one of its class's actions,
// every outlet a class declares must be in its screen with the declared kind, and every segue,
// row type and the initial screen must exist. The first fault found is the failure, and nothing
// of the layout is kept.
Result<std::shared_ptr<const InterfaceLayout>> parseInterfaceLayout(
    std::string_view json, const ScreenClassRegistry& registry);

// loadInterfaceLayout reads the file at path, as parseInterfaceLayout.
Result<std::shared_ptr<const InterfaceLayout>> loadInterfaceLayout(
    const std::filesystem::path& path, const ScreenClassRegistry& registry);

// defaultInterfaceLayoutPath is interface_layout.json in the folder named by the environment
// variable KESTRAVA_RESOURCES, or else in the source tree's resources folder.
std::filesystem::path defaultInterfaceLayoutPath();

}  // namespace kestrava
