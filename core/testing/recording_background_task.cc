// The recording background task of the tests.
#include "core/testing/recording_background_task.h"

namespace kestrava {

// Completions are recorded instead of acted on: each call overwrites the kind and adds one to the
// count, so completing twice shows as 2. The plain form leaves snapshot fields from an earlier
// call in place.
void RecordingBackgroundTask::setTaskCompleted() {
  MutexLock lock(mu_);
  record_.completion = Completion::kPlain;
  ++record_.completions;
}

void RecordingBackgroundTask::setTaskCompletedWithDefaultStateRestored(
    bool restoredDefaultState, PlistDate estimatedSnapshotExpiration, PlistDictionaryPtr userInfo) {
  MutexLock lock(mu_);
  record_.completion = Completion::kWithSnapshotState;
  ++record_.completions;
  record_.restoredDefaultState = restoredDefaultState;
  record_.estimatedSnapshotExpiration = estimatedSnapshotExpiration;
  record_.userInfo = std::move(userInfo);
}

RecordingBackgroundTask::Record RecordingBackgroundTask::record() const {
  MutexLock lock(mu_);
  // The copy is made before the lock is released, so its fields belong together.
  return record_;
}

}  // namespace kestrava
