// The main of the web build's browser tests, and how they turn the page's loop. A test that
// waits unwinds main (Asyncify), so its status is handed to exit rather than returned.
#include <emscripten.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/platform/web/page_turns.h"

namespace kestrava::test_support {

bool turnThePageUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    emscripten_sleep(1);
  }
  return true;
}

}  // namespace kestrava::test_support

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::exit(RUN_ALL_TESTS());
}
