// Label state.
#include "screens/common/interface/interface_label.h"

namespace kestrava {

// Keeps a label's plain text, styled runs and flag in step, so that text() holds the shown
// characters whichever setter ran last.
void WKInterfaceLabel::setText(std::string text) {
  checkMainThread("setText");
  text_ = std::move(text);
  runs_.clear();
  attributed_ = false;
  changed();
}

void WKInterfaceLabel::setAttributedText(StyledText text) {
  checkMainThread("setAttributedText");
  // Must come before the move below, which would leave no runs to take the characters from.
  text_ = plainText(text);
  runs_ = std::move(text);
  attributed_ = true;
  changed();
}

void WKInterfaceLabel::setTextColor(Color color) {
  checkMainThread("setTextColor");
  textColor_ = color;
  changed();
}

void WKInterfaceLabel::setDefaultFontSize(double points) {
  checkMainThread("setDefaultFontSize");
  fontSize_ = points;
  changed();
}

}  // namespace kestrava
