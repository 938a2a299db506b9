// The capturing log sink of the tests.
#include "core/testing/capturing_log_sink.h"

namespace kestrava {

// Collects log lines under a mutex, so threads can log while a test reads, and swaps the collector
// in by scope.
void CapturingLogSink::write(std::string_view line) {
  MutexLock lock(mu_);
  lines_.emplace_back(line);
}

std::vector<std::string> CapturingLogSink::lines() const {
  MutexLock lock(mu_);
  return lines_;
}

void CapturingLogSink::clear() {
  MutexLock lock(mu_);
  lines_.clear();
}

bool CapturingLogSink::contains(std::string_view text) const {
  MutexLock lock(mu_);
  for (const auto& l : lines_) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// sink_ is declared before previous_, so it is already built when setLogSink receives it.
ScopedLogCapture::ScopedLogCapture()
    : sink_(std::make_shared<CapturingLogSink>()), previous_(setLogSink(sink_)) {}

ScopedLogCapture::~ScopedLogCapture() {
  // Nested captures must end innermost first, since each reinstalls the sink it replaced.
  setLogSink(previous_);
}

}  // namespace kestrava
