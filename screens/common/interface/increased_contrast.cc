// The increased-contrast palette as one table of colour, role and background.
#include "screens/common/interface/increased_contrast.h"

#include <array>

namespace kestrava {
namespace {

// The counterparts keep each colour's hue: the dark fills go darker under white text, the light
// fills (light green, orange, sand) keep their colour and take dark ink; the end time stays red
// where it can (a deep red on the light fills) and turns a light rose on the dark and red ones.
constexpr Color kDeepGreen{44, 90, 18};
constexpr Color kDeepRed{168, 0, 14};
constexpr Color kDeepGrey{72, 72, 74};
constexpr Color kInk{0, 0, 0};
constexpr Color kEndTimeDeepRed{140, 0, 0};
constexpr Color kEndTimeRose{255, 205, 205};

struct Counterpart {
  ColorRole role;
  Color color;
  std::optional<Color> on;  // a text's fill; none for a fill, or a text on the screen's black
  Color increased;
};

constexpr std::array kTable{
    Counterpart{ColorRole::kFill, palette::kGreen, {}, kDeepGreen},
    Counterpart{ColorRole::kFill, palette::kRed, {}, kDeepRed},
    Counterpart{ColorRole::kFill, palette::kGrey, {}, kDeepGrey},
    Counterpart{ColorRole::kText, palette::kWhite, palette::kLightGreen, kInk},
    Counterpart{ColorRole::kText, palette::kWhite, palette::kOrange, kInk},
    Counterpart{ColorRole::kText, palette::kWhite, palette::kSand, kInk},
    Counterpart{ColorRole::kText, palette::kEndTimeRed, palette::kLightGreen, kEndTimeDeepRed},
    Counterpart{ColorRole::kText, palette::kEndTimeRed, palette::kOrange, kEndTimeDeepRed},
    Counterpart{ColorRole::kText, palette::kEndTimeRed, palette::kSand, kEndTimeDeepRed},
    Counterpart{ColorRole::kText, palette::kEndTimeRed, palette::kWhite, kEndTimeDeepRed},
    Counterpart{ColorRole::kText, palette::kEndTimeRed, palette::kRed, kEndTimeRose},
    Counterpart{ColorRole::kText, palette::kEndTimeRed, palette::kGreen, kEndTimeRose},
    Counterpart{ColorRole::kText, palette::kEndTimeRed, palette::kGrey, kEndTimeRose},
    Counterpart{ColorRole::kText, palette::kEndTimeRed, palette::kBlack, kEndTimeRose},
    Counterpart{ColorRole::kText, palette::kEndTimeRed, {}, kEndTimeRose},
};

}  // namespace

Color increasedContrast(ColorRole role, Color color, std::optional<Color> on) {
  for (const Counterpart& entry : kTable) {
    if (entry.role == role && entry.color == color && entry.on == on) return entry.increased;
  }
  return color;
}

}  // namespace kestrava
