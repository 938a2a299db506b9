// The far-off snapshot expiration and the recording test task.
#include "core/background_task.h"

namespace kestrava {

PlistDate distantFuture() {
  // 4001-01-01T00:00:00Z: 63113904000 s after 2001-01-01, which is 978307200 s after 1970.
  constexpr std::int64_t kSeconds = 978307200LL + 63113904000LL;
  return PlistDate{kSeconds * 1000000LL};
}

void RecordingBackgroundTask::setTaskCompleted() {
  std::lock_guard lock(mu_);
  record_.completion = Completion::kPlain;
  ++record_.completions;
}

void RecordingBackgroundTask::setTaskCompletedWithDefaultStateRestored(
    bool restoredDefaultState, PlistDate estimatedSnapshotExpiration, PlistDictionaryPtr userInfo) {
  std::lock_guard lock(mu_);
  record_.completion = Completion::kWithSnapshotState;
  ++record_.completions;
  record_.restoredDefaultState = restoredDefaultState;
  record_.estimatedSnapshotExpiration = estimatedSnapshotExpiration;
  record_.userInfo = std::move(userInfo);
}

RecordingBackgroundTask::Record RecordingBackgroundTask::record() const {
  std::lock_guard lock(mu_);
  return record_;
}

}  // namespace kestrava
