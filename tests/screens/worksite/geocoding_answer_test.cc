// Reading the geocoding answer: only a result with both numbers, on the map once narrowed to
// single precision, gives a coordinate, and no answer of any size or shape does more than fail.
#include "screens/worksite/geocoding_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json_text.h"

namespace kestrava {
namespace {

// The location text goes in unquoted and unchecked, so a case can pass something that is no object
// at all: entry("[39.9, -83.1]") gives a well-formed result whose location is an array. The two
// closing braces end the geometry and the result itself, and the caller adds the array and the
// outer object.
std::string entry(const std::string& location) {
  return R"({"geometry": {"location": )" + location + "}}";
}

TEST(GeocodingAnswer, FindsTheFirstResultWithBothNumbers) {
  struct Case {
    const char* what;
    std::string body;
    // No value means the read must fail. A value is the exact pair expected, compared with == and
    // without tolerance.
    std::optional<CLLocationCoordinate2D> found;
  };
  // Several rows sit just on either side of a bound. The outer object is one level, so
  // kMaxJsonDepth - 1 brackets in "pad" reach the greatest depth allowed and one more bracket
  // fails. Near 90 single-precision numbers lie about 0.0000076 apart, so -90.000001 narrows to
  // -90 and counts as the pole, while -90.0001 stays past it. Near 180 the gap is about 0.000015,
  // so -180.00002 lands one step outside. In the cap row the padding alone fills the limit, and
  // the good result before it does not help.
  const Case cases[] = {
      {"two results: the first counts",
       R"({"results": [)" + entry(R"({"lat": 39.9866, "lng": -83.115})") + "," +
           entry(R"({"lat": 40.5, "lng": -82.5})") + R"(], "status": "OK"})",
       CLLocationCoordinate2D{39.9866, -83.115}},
      {"integers are numbers too", R"({"results": [)" + entry(R"({"lat": 40, "lng": -83})") + "]}",
       CLLocationCoordinate2D{40, -83}},
      {"a first result without a longitude does not borrow the second's",
       R"({"results": [)" + entry(R"({"lat": 1.5})") + "," + entry(R"({"lng": 2.5})") + "]}",
       std::nullopt},
      {"a first result without coordinates gives way to the next",
       R"({"results": [{"place_id": "x"}, )" + entry(R"({"lat": 3.5, "lng": 4.5})") + "]}",
       CLLocationCoordinate2D{3.5, 4.5}},
      {"empty results", R"({"results": [], "status": "ZERO_RESULTS"})", std::nullopt},
      {"refused key", R"({"results": [], "status": "REQUEST_DENIED", "error_message": "no"})",
       std::nullopt},
      {"not JSON", "<html>502 Bad Gateway</html>", std::nullopt},
      {"empty body", "", std::nullopt},
      {"JSON that is not an object", R"([{"lat": 1, "lng": 2}])", std::nullopt},
      {"results that are not an array", R"({"results": {"lat": 1, "lng": 2}})", std::nullopt},
      {"lat present, lng missing", R"({"results": [)" + entry(R"({"lat": 1.5})") + "]}",
       std::nullopt},
      {"numbers as strings",
       R"({"results": [)" + entry(R"({"lat": "39.9", "lng": "-83.1"})") + "]}", std::nullopt},
      {"location that is not an object", R"({"results": [)" + entry("[39.9, -83.1]") + "]}",
       std::nullopt},
      {"deeply nested", std::string(100000, '[') + std::string(100000, ']'), std::nullopt},
      {"nested as deep as any JSON text may be, beside the results",
       R"({"results": [)" + entry(R"({"lat": 1, "lng": 2})") + R"(], "pad": )" +
           std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']') + "}",
       CLLocationCoordinate2D{1, 2}},
      {"nested one level deeper",
       R"({"results": [)" + entry(R"({"lat": 1, "lng": 2})") + R"(], "pad": )" +
           std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "}",
       std::nullopt},
      {"1e308 and -1e308: infinite in single precision",
       R"({"results": [)" + entry(R"({"lat": 1e308, "lng": -1e308})") + "]}", std::nullopt},
      {"a number past double's range",
       R"({"results": [)" + entry(R"({"lat": 1e400, "lng": 2})") + "]}", std::nullopt},
      {"latitude 91", R"({"results": [)" + entry(R"({"lat": 91, "lng": 2})") + "]}", std::nullopt},
      {"longitude 181", R"({"results": [)" + entry(R"({"lat": 1, "lng": 181})") + "]}",
       std::nullopt},
      {"latitude -90.0001, still past the pole in single precision",
       R"({"results": [)" + entry(R"({"lat": -90.0001, "lng": 2})") + "]}", std::nullopt},
      {"longitude just past -180 in single precision",
       R"({"results": [)" + entry(R"({"lat": 1, "lng": -180.00002})") + "]}", std::nullopt},
      {"the pole and the antimeridian are on the map",
       R"({"results": [)" + entry(R"({"lat": 90, "lng": -180})") + "]}",
       CLLocationCoordinate2D{90, -180}},
      {"a latitude that narrows to the pole is on the map, given as written",
       R"({"results": [)" + entry(R"({"lat": -90.000001, "lng": 180.000001})") + "]}",
       CLLocationCoordinate2D{-90.000001, 180.000001}},
      {"a first result off the map gives way to the next",
       R"({"results": [)" + entry(R"({"lat": 1e308, "lng": -1e308})") + "," +
           entry(R"({"lat": 45.764, "lng": 4.8357})") + "]}",
       CLLocationCoordinate2D{45.764, 4.8357}},
      {"over the cap",
       R"({"results": [)" + entry(R"({"lat": 1, "lng": 2})") + R"(], "pad": ")" +
           std::string(kMaxGeocodingAnswerBytes, ' ') + "\"}",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = readGeocodingAnswer(c.body);
    // The value is touched only after the read is known to have succeeded. A failed assertion here
    // ends the whole test, so the rows after it are not tried.
    if (c.found) {
      ASSERT_TRUE(read.ok()) << read.message();
      // The coordinate must come back in the double precision it was written in. Narrowing only
      // decides whether it is on the map: -90.000001 is accepted because it narrows to -90, yet
      // -90.000001 is what is returned.
      EXPECT_EQ(read.value().latitude, c.found->latitude);
      EXPECT_EQ(read.value().longitude, c.found->longitude);
    } else {
      EXPECT_FALSE(read.ok());
      // A refusal has to say why, whatever the body was, the empty one included.
      EXPECT_FALSE(read.message().empty());
    }
  }
}

}  // namespace
}  // namespace kestrava
