// The values interface objects show: colours, styled text runs, map coordinates, and the options
// of alerts and text input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// Color is a fully opaque colour given as red, green and blue components out of 255.
//
//   button->setBackgroundColor(Color{252, 170, 21});
struct Color {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// The colours that recur across the screens.
namespace palette {
inline constexpr Color kOrange{252, 170, 21};
inline constexpr Color kGrey{88, 88, 90};
inline constexpr Color kGreen{109, 147, 70};
inline constexpr Color kRed{237, 27, 36};
inline constexpr Color kLightGreen{177, 212, 94};
inline constexpr Color kBlack{31, 31, 31};
inline constexpr Color kSand{210, 201, 182};
inline constexpr Color kEndTimeRed{220, 0, 0};
inline constexpr Color kWhite{255, 255, 255};
}  // namespace palette

// TextRun is one piece of a styled text: its characters in the system font of fontSize points,
// in color, or in the label's own text colour when color is empty.
struct TextRun {
  std::string text;
  double fontSize = 0;
  std::optional<Color> color;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// StyledText is a label's text as runs, in reading order.
//
//   StyledText row{{start, 13, palette::kWhite}, {" To ", 13, {}}, {end, 13,
//   palette::kEndTimeRed}};
using StyledText = std::vector<TextRun>;

// plainText is the characters of all runs, joined.
std::string plainText(const StyledText& text);

// Map coordinates, as the platform's location and map types hold them.
struct CLLocationCoordinate2D {
  double latitude = 0;
  double longitude = 0;
  friend bool operator==(const CLLocationCoordinate2D&, const CLLocationCoordinate2D&) = default;
};
inline CLLocationCoordinate2D CLLocationCoordinate2DMake(double latitude, double longitude) {
  return CLLocationCoordinate2D{latitude, longitude};
}

struct MKCoordinateSpan {
  double latitudeDelta = 0;
  double longitudeDelta = 0;
  friend bool operator==(const MKCoordinateSpan&, const MKCoordinateSpan&) = default;
};

struct MKCoordinateRegion {
  CLLocationCoordinate2D center;
  MKCoordinateSpan span;
  friend bool operator==(const MKCoordinateRegion&, const MKCoordinateRegion&) = default;
};

enum class WKInterfaceMapPinColor { kRed = 0, kGreen = 1, kPurple = 2 };
std::string_view pinColorName(WKInterfaceMapPinColor color);

// Alert and action styles; the system uses the alert style and default actions (both 0).
enum class WKAlertControllerStyle { kAlert = 0, kSideBySideButtonsAlert = 1, kActionSheet = 2 };
enum class WKAlertActionStyle { kDefault = 0, kCancel = 1, kDestructive = 2 };

// Text input modes; the system uses plain input (0): dictation or handwriting, no emoji.
enum class WKTextInputMode { kPlain = 0, kAllowEmoji = 1, kAllowAnimatedEmoji = 2 };

}  // namespace kestrava
