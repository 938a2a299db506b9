// Log sinks and the process-wide current sink.
#include "core/log.h"

#include <cstdio>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "core/time_text.h"

namespace kestrava {
namespace {

// Passes each line to one replaceable process-wide sink that is never null. A writer copies the
// shared pointer under the lock and writes after releasing it, so a slow sink does not delay a
// swap and a replaced sink lives until the write ends. Capture scopes restore the sink they found,
// so nested ones must end in reverse order.
struct CurrentSink {
  Mutex mu;
  std::shared_ptr<LogSink> sink GUARDED_BY(mu) = std::make_shared<StderrLogSink>();
};

CurrentSink& currentSink() {
  static CurrentSink current;
  return current;
}

}  // namespace

void logLine(std::string_view line) {
  std::shared_ptr<LogSink> sink;
  {
    CurrentSink& current = currentSink();
    MutexLock lock(current.mu);
    sink = current.sink;
  }
  sink->write(line);
}

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink) {
  if (!sink) sink = std::make_shared<StderrLogSink>();
  CurrentSink& current = currentSink();
  MutexLock lock(current.mu);
  std::swap(current.sink, sink);
  return sink;
}

// The precision bounds the read, since a string_view need not end in a null byte.
void StderrLogSink::write(std::string_view line) {
  const std::string now = nowIsoTimeText();
  // One fprintf per line keeps lines from different threads whole.
  std::fprintf(stderr, "%s Kestrava: %.*s\n", now.c_str(), static_cast<int>(line.size()),
               line.data());
}

}  // namespace kestrava
