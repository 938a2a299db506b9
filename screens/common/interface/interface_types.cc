// Helpers of the interface value types.
#include "screens/common/interface/interface_types.h"

namespace kestrava {

// Flattens styled text to its bare characters, dropping sizes and colours, and gives pin colours
// lower-case names, with red also covering a value outside the three enumerators.
std::string plainText(const StyledText& text) {
  std::string out;
  for (const auto& run : text) out += run.text;
  return out;
}

std::string_view pinColorName(WKInterfaceMapPinColor color) {
  switch (color) {
    case WKInterfaceMapPinColor::kRed:
      return "red";
    case WKInterfaceMapPinColor::kGreen:
      return "green";
    case WKInterfaceMapPinColor::kPurple:
      return "purple";
  }
  return "red";
}

}  // namespace kestrava
