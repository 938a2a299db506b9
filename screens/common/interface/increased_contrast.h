// The watch's second palette, for the platform's Increase Contrast setting: each palette colour,
// in the role it plays, mapped to a counterpart of the same meaning that reads against its
// background (WCAG 2: 4.5:1 for text).
#pragma once

#include <optional>

#include "screens/common/interface/interface_types.h"

namespace kestrava {

// The role a colour plays on the face: the fill of a button (or a coloured row), or a text's
// colour drawn on a fill.
enum class ColorRole { kFill, kText };

// increasedContrast is the colour shown for color in role while Increase Contrast is on. A text's
// on is the fill it is drawn on, as the screens set it (the system's palette); none for the
// screen's black. A colour the table does not name is shown as it is.
//
//   increasedContrast(ColorRole::kText, palette::kWhite, palette::kOrange)  // dark ink
Color increasedContrast(ColorRole role, Color color, std::optional<Color> on = std::nullopt);

}  // namespace kestrava
