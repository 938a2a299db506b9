// Trace: the numbers tasks record, in the order they ran, written and read from any thread.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

#include "tests/support/collector.h"

namespace kestrava::test_support {

using Trace = Collector<int>;

// hasAll says whether every one of numbers was recorded.
inline bool hasAll(const std::vector<int>& recorded, std::initializer_list<int> numbers) {
  return std::all_of(numbers.begin(), numbers.end(), [&](int n) {
    return std::find(recorded.begin(), recorded.end(), n) != recorded.end();
  });
}

// releaseMark is for a task to hold: n is added once the task is destroyed, whether it ran or was
// dropped. A task runs before it is released, so its mark is the sentinel for "it never ran".
//
//   runner.post([&, mark = releaseMark(trace, 9)] { trace.add(2); });
inline std::shared_ptr<void> releaseMark(Trace& trace, int n) {
  return std::shared_ptr<void>(nullptr, [&trace, n](void*) { trace.add(n); });
}

}  // namespace kestrava::test_support
