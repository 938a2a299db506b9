// The page's console as a log sink: each line one console.log call.
#pragma once

#include <memory>

#include "core/log.h"

namespace kestrava {

// browserConsoleLogSink writes each line to the page's console (node's standard output under
// node) in one call: emscripten's standard error would write it a character at a time, which
// costs a tap about a millisecond.
std::shared_ptr<LogSink> browserConsoleLogSink();

}  // namespace kestrava
