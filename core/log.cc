// Log sinks and the process-wide current sink.
#include "core/log.h"

#include <cstdio>

#include "core/time_text.h"

namespace kestrava {
namespace {

std::mutex& sinkMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<LogSink>& currentSink() {
  static std::shared_ptr<LogSink> sink = std::make_shared<StderrLogSink>();
  return sink;
}

}  // namespace

void logLine(std::string_view line) {
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard lock(sinkMutex());
    sink = currentSink();
  }
  sink->write(line);
}

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink) {
  if (!sink) sink = std::make_shared<StderrLogSink>();
  std::lock_guard lock(sinkMutex());
  std::swap(currentSink(), sink);
  return sink;
}

void StderrLogSink::write(std::string_view line) {
  const std::string now = nowIsoTimeText();
  // One fprintf per line keeps lines from different threads whole.
  std::fprintf(stderr, "%s Kestrava: %.*s\n", now.c_str(), static_cast<int>(line.size()),
               line.data());
}

void CapturingLogSink::write(std::string_view line) {
  std::lock_guard lock(mu_);
  lines_.emplace_back(line);
}

std::vector<std::string> CapturingLogSink::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

void CapturingLogSink::clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

bool CapturingLogSink::contains(std::string_view text) const {
  std::lock_guard lock(mu_);
  for (const auto& l : lines_) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

ScopedLogCapture::ScopedLogCapture()
    : sink_(std::make_shared<CapturingLogSink>()), previous_(setLogSink(sink_)) {}

ScopedLogCapture::~ScopedLogCapture() {
  setLogSink(previous_);
}

}  // namespace kestrava
