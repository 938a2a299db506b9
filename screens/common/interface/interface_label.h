// WKInterfaceLabel: a label of the layout, showing plain or styled text.
#pragma once

#include <string>

#include "screens/common/interface/interface_object.h"
#include "screens/common/interface/interface_types.h"

namespace kestrava {

// WKInterfaceLabel shows either plain text, in its own font size and text colour, or styled text
// given as runs. REQUIRES: main thread.
//
//   label->setAttributedText({{"No task", 15, palette::kWhite}});
class WKInterfaceLabel final : public WKInterfaceObject {
 public:
  static constexpr double kDefaultFontSize = 16;

  explicit WKInterfaceLabel(std::string name) : WKInterfaceObject(std::move(name)) {}
  static constexpr InterfaceObjectKind kKind = InterfaceObjectKind::kLabel;
  InterfaceObjectKind kind() const override { return kKind; }

  // setText shows text plainly; setAttributedText shows the runs. Each replaces the other.
  void setText(std::string text);
  void setAttributedText(StyledText text);
  // setTextColor sets the label's own text colour, which plain text and runs without a colour of
  // their own take.
  void setTextColor(Color color);
  // setDefaultFontSize is the layout's font size for plain text (watch host only).
  void setDefaultFontSize(double points);

  // text is the characters shown, whichever way they were set.
  const std::string& text() const { return text_; }
  // attributedText holds the runs while styled text is shown, and is empty otherwise.
  const StyledText& attributedText() const { return runs_; }
  bool isAttributed() const { return attributed_; }
  const Color& textColor() const { return textColor_; }
  double fontSize() const { return fontSize_; }

 private:
  std::string text_;
  StyledText runs_;
  bool attributed_ = false;
  Color textColor_ = palette::kWhite;
  double fontSize_ = kDefaultFontSize;
};

}  // namespace kestrava
