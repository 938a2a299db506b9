// CapturingLogSink and ScopedLogCapture: the log seam's test double, which keeps every line for
// a test to read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava {

// CapturingLogSink keeps every line for tests to read. Safe from any thread.
class CapturingLogSink final : public LogSink {
 public:
  void write(std::string_view line) override EXCLUDES(mu_);
  std::vector<std::string> lines() const EXCLUDES(mu_);
  void clear() EXCLUDES(mu_);
  // contains is true when some line holds text.
  bool contains(std::string_view text) const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::vector<std::string> lines_ GUARDED_BY(mu_);
};

// ScopedLogCapture installs a CapturingLogSink for its lifetime and then puts the previous sink
// back.
//
//   ScopedLogCapture log;
//   ...
//   EXPECT_TRUE(log.sink().contains("request dropped"));
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  CapturingLogSink& sink() { return *sink_; }

 private:
  std::shared_ptr<CapturingLogSink> sink_;
  std::shared_ptr<LogSink> previous_;
};

}  // namespace kestrava
