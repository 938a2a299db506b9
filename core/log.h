// The diagnostic log: free-form lines with no levels, written to a replaceable sink
// (standard error by default, a capturing sink in tests).
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava {

// LogSink receives every line. Implementations must accept calls from any thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(std::string_view line) = 0;
};

// logLine writes one line to the current sink. Safe from any thread.
void logLine(std::string_view line);

// logf formats with fmt and writes the result: logf("getSelectedLocale error: {}", what);
template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  logLine(fmt::format(format, std::forward<Args>(args)...));
}

// setLogSink replaces the sink and returns the previous one; nullptr restores standard error.
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink);

// StderrLogSink writes "<time> Kestrava: <line>" to standard error.
class StderrLogSink final : public LogSink {
 public:
  void write(std::string_view line) override;
};

// CapturingLogSink keeps every line for tests to read.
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

// ScopedLogCapture installs a CapturingLogSink for its lifetime.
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
