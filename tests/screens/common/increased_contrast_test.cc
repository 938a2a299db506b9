// The increased-contrast palette: every text colour the screens use reads on every fill they
// draw it on (WCAG 2's 4.5:1), and the palette's meaning is kept.
#include "screens/common/interface/increased_contrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kestrava {
namespace {

double luminance(Color c) {
  const auto channel = [](int value) {
    const double s = value / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

double contrastRatio(Color a, Color b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr Color kScreenBlack{0, 0, 0};

TEST(IncreasedContrast, EveryTextReadsOnEveryFill) {
  // The fills the screens set on buttons and rows, and none: the screen's black.
  const std::vector<std::optional<Color>> fills{
      std::nullopt,  palette::kOrange,     palette::kGrey,  palette::kGreen,
      palette::kRed, palette::kLightGreen, palette::kBlack, palette::kSand};
  for (const auto& fill : fills) {
    const Color shownFill = fill ? increasedContrast(ColorRole::kFill, *fill) : kScreenBlack;
    for (const Color text : {palette::kWhite, palette::kEndTimeRed}) {
      const Color shown = increasedContrast(ColorRole::kText, text, fill);
      const double ratio = contrastRatio(shown, shownFill);
      EXPECT_GE(ratio, 4.5) << "text " << text.red << "," << text.green << "," << text.blue
                            << " on fill " << (fill ? fill->red : -1) << ","
                            << (fill ? fill->green : -1) << "," << (fill ? fill->blue : -1) << ": "
                            << ratio << ":1";
    }
  }
}

TEST(IncreasedContrast, KeepsEachColoursMeaning) {
  // The light fills keep their colour and take dark ink; the dark ones stay their hue.
  EXPECT_EQ(increasedContrast(ColorRole::kFill, palette::kOrange), palette::kOrange);
  EXPECT_EQ(increasedContrast(ColorRole::kFill, palette::kLightGreen), palette::kLightGreen);
  const Color red = increasedContrast(ColorRole::kFill, palette::kRed);
  EXPECT_GT(red.red, 2 * (red.green + red.blue));
  const Color green = increasedContrast(ColorRole::kFill, palette::kGreen);
  EXPECT_GT(green.green, std::max(green.red, green.blue));
  // White text on the screen's black is already at 21:1.
  EXPECT_EQ(increasedContrast(ColorRole::kText, palette::kWhite), palette::kWhite);
  // A colour the table does not name is shown as it is.
  EXPECT_EQ(increasedContrast(ColorRole::kText, Color{1, 2, 3}, palette::kOrange),
            (Color{1, 2, 3}));
}

}  // namespace
}  // namespace kestrava
