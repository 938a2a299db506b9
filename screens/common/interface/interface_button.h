// WKInterfaceButton: a button of the layout (also used as a coloured row background).
#pragma once

#include <optional>
#include <string>

#include "screens/common/interface/interface_object.h"
#include "screens/common/interface/interface_types.h"

namespace kestrava {

// WKInterfaceButton shows a title on a background colour. A tap runs the action the layout wires
// to it (the watch host does that). REQUIRES: main thread.
//
//   Button1->setTitle(localizedText("Start"));
//   Button1->setBackgroundColor(palette::kOrange);
class WKInterfaceButton final : public WKInterfaceObject {
 public:
  explicit WKInterfaceButton(std::string name) : WKInterfaceObject(std::move(name)) {}
  static constexpr InterfaceObjectKind kKind = InterfaceObjectKind::kButton;
  InterfaceObjectKind kind() const override { return kKind; }

  void setTitle(std::string title);
  // setBackgroundColor with no colour restores the layout's plain background.
  void setBackgroundColor(std::optional<Color> color);
  void setEnabled(bool enabled);
  // setAlpha sets the opacity, 0 to 1; values outside are clamped.
  void setAlpha(double alpha);

  const std::string& title() const { return title_; }
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  bool isEnabled() const { return enabled_; }
  double alpha() const { return alpha_; }

 private:
  std::string title_;
  std::optional<Color> backgroundColor_;
  bool enabled_ = true;
  double alpha_ = 1;
};

}  // namespace kestrava
