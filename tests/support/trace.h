// Trace: the numbers tasks record, in the order they ran, written and read from any thread.
#pragma once

#include "tests/support/collector.h"

namespace kestrava::test_support {

using Trace = Collector<int>;

}  // namespace kestrava::test_support
