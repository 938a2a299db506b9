// Turning the page's event loop from a test in the web build: the test's code yields to the
// loop (emscripten's Asyncify) so that the page's timers, fetches and servers get their turns.
#pragma once

#include <chrono>
#include <functional>

namespace kestrava::test_support {

// turnThePageUntil lets the page's event loop run until done() holds, checking between turns;
// false if that took longer than limit. Called from the test's own code, outside every task.
bool turnThePageUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace kestrava::test_support
