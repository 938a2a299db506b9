// Button state.
#include "screens/common/interface/interface_button.h"

#include <algorithm>

namespace kestrava {

// Each setter checks for the main thread, stores the value and then calls changed(), even if the
// value is the same as before.
void WKInterfaceButton::setTitle(std::string title) {
  checkMainThread("setTitle");
  title_ = std::move(title);
  changed();
}

void WKInterfaceButton::setBackgroundColor(std::optional<Color> color) {
  checkMainThread("setBackgroundColor");
  backgroundColor_ = color;
  changed();
}

void WKInterfaceButton::setEnabled(bool enabled) {
  checkMainThread("setEnabled");
  enabled_ = enabled;
  changed();
}

void WKInterfaceButton::setAlpha(double alpha) {
  checkMainThread("setAlpha");
  // For example, 1.5 is stored as 1.0 and -0.2 as 0.0.
  alpha_ = std::clamp(alpha, 0.0, 1.0);
  changed();
}

}  // namespace kestrava
