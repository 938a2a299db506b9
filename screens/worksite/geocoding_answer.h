// Reading the geocoding service's JSON answer: the coordinate of its first result.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/status.h"
#include "screens/common/interface/interface_types.h"

namespace kestrava {

// singlePrecision is what the map's single-precision coordinate holds of value (about a metre or
// two): value narrowed to float and widened again, in a way no optimiser may fold away.
double singlePrecision(double value);

// The longest answer read; anything longer is refused unread.
inline constexpr std::size_t kMaxGeocodingAnswerBytes = std::size_t{1} << 20;

// readGeocodingAnswer finds the coordinate in an answer of the form
//   {"results": [{"geometry": {"location": {"lat": 39.96, "lng": -83.0}}}, ...], ...}
// It takes the first entry of "results" whose location holds both "lat" and "lng" as JSON numbers
// that the map can show: narrowed to single precision, as the map narrows them, finite and within
// ±90 and ±180 (a later entry's value never completes an earlier one; an entry off the map gives
// way to the next). The service's "status" is not read. Fails, saying why, for an answer too long
// or nested deeper than kMaxJsonDepth, not JSON, not an object, or with no such entry. The values
// returned are exactly as written; the map narrows them.
Result<CLLocationCoordinate2D> readGeocodingAnswer(std::string_view body);

}  // namespace kestrava
