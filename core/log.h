// The diagnostic log: free-form lines with no levels, written to a replaceable sink
// (standard error by default; core/testing/capturing_log_sink.h captures it in tests).
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>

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

}  // namespace kestrava
