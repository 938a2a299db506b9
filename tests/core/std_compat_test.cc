// The standard-library facilities of core/compat/std_compat.h behave as the standard's: natively
// these are the standard ones, in the web build the stand-ins, so one suite holds both to it.
#include "core/compat/std_compat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace kestrava {
namespace {

struct FromCharsCase {
  std::string_view text;
  std::errc error;
  double value;       // when error is std::errc()
  std::size_t taken;  // characters read, when error is not invalid_argument
};

TEST(StdCompat, FromCharsReadsADoubleAsTheStandardDoes) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // A number too large for a double is still read to its end: "1e400" reports out of range, yet
  // all 5 characters count as taken.
  const FromCharsCase cases[] = {
      {"1.5", std::errc(), 1.5, 3},
      {"-0.25e2", std::errc(), -25, 7},
      {"2.5xyz", std::errc(), 2.5, 3},
      {".5", std::errc(), 0.5, 2},
      {"7e", std::errc(), 7, 1},    // an exponent without digits is not read
      {"0x10", std::errc(), 0, 1},  // no hexadecimal in the general format
      {"inf", std::errc(), kInf, 3},
      {"1e400", std::errc::result_out_of_range, 0, 5},
      {"+1", std::errc::invalid_argument, 0, 0},  // no '+'
      {" 1", std::errc::invalid_argument, 0, 0},  // no leading space
      {"abc", std::errc::invalid_argument, 0, 0},
      {"", std::errc::invalid_argument, 0, 0},
  };
  for (const auto& c : cases) {
    // No case parses to -1, so finding it afterwards proves that the call did not write to the
    // variable.
    double value = -1;
    const auto [end, error] =
        compat::fromChars(c.text.data(), c.text.data() + c.text.size(), value);
    EXPECT_EQ(error, c.error) << '"' << c.text << '"';
    // For an out-of-range number only the error and the end are checked, not what value holds.
    if (c.error == std::errc()) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
    if (c.error == std::errc::invalid_argument) {
      EXPECT_EQ(end, c.text.data()) << '"' << c.text << '"';
      EXPECT_EQ(value, -1) << '"' << c.text << "\" left the value alone";
    } else {
      // The end pointer is turned into an offset from the start of the text: "2.5xyz" stops at the
      // x and gives 3, "7e" stops before the e and gives 1.
      EXPECT_EQ(static_cast<std::size_t>(end - c.text.data()), c.taken) << '"' << c.text << '"';
    }
  }
}

TEST(StdCompat, BitCastKeepsTheBits) {
  EXPECT_EQ(compat::bitCast<std::uint64_t>(1.0), 0x3FF0000000000000u);
  // The top bit is the sign and the exponent field 0x400 is 1024; less the bias of 1023 that is 2
  // to the power 1, hence -2.0.
  EXPECT_EQ(compat::bitCast<double>(std::uint64_t{0xC000000000000000u}), -2.0);
  static_assert(compat::bitCast<std::uint32_t>(1.0f) == 0x3F800000u,
                "usable in constant expressions");
}

TEST(StdCompat, AStopRequestRunsEachRegisteredCallbackOnce) {
  compat::stop_source source;
  const compat::stop_token token = source.get_token();
  EXPECT_TRUE(token.stop_possible());
  EXPECT_FALSE(token.stop_requested());

  int kept = 0;
  int dropped = 0;
  // The counters are declared before the callbacks that refer to them, so they outlive them.
  compat::stop_callback keep(token, [&] { ++kept; });
  {
    // Leaving the inner block destroys this callback, which deregisters it, so the later request
    // must not reach it.
    compat::stop_callback drop(token, [&] { ++dropped; });
  }  // ended before the request

  // The callbacks run inside request_stop on the calling thread, so the counts can be checked
  // below without waiting.
  EXPECT_TRUE(source.request_stop());
  EXPECT_FALSE(source.request_stop()) << "only the first request makes it";
  EXPECT_TRUE(token.stop_requested());
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);

  int late = 0;
  // The stop is already requested, so the constructor itself runs the callback and late is 1
  // before the next line.
  compat::stop_callback after(token, [&] { ++late; });
  EXPECT_EQ(late, 1) << "a callback registered after the request runs at once";
}

TEST(StdCompat, ATokenWithoutASourceNeverStops) {
  // A default-made token has no stop state behind it, so a callback given to it is neither
  // registered nor run.
  compat::stop_token none;
  EXPECT_FALSE(none.stop_possible());
  int calls = 0;
  compat::stop_callback never(none, [&] { ++calls; });
  EXPECT_EQ(calls, 0);
  // Made with nostopstate, the source has nothing to mark as stopped, so its request reports false
  // even though it is the first.
  compat::stop_source empty(compat::nostopstate);
  EXPECT_FALSE(empty.request_stop());
}

TEST(StdCompat, SourceLocationNamesTheCaller) {
  const auto here = compat::source_location::current();
  // This line must stay directly below the current() call, as the expected number is its own line
  // less one.
  const int line = __LINE__ - 1;
  EXPECT_EQ(here.line(), static_cast<std::uint_least32_t>(line));
  // Only a part of the name is sought, because the compiler may put a directory path in front of
  // it.
  EXPECT_NE(std::strstr(here.file_name(), "std_compat_test.cc"), nullptr) << here.file_name();
}

}  // namespace
}  // namespace kestrava
