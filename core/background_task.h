// BackgroundTask: the seam to the platform's background refresh tasks, which the extension
// completes at once because it does no work in the background.
#pragma once

#include <memory>

#include "core/plist_value.h"

namespace kestrava {

enum class BackgroundTaskKind {
  kSnapshotRefresh,
  kApplicationRefresh,
  kWatchConnectivityRefresh,
  kURLSessionRefresh,
};

// distantFuture is the platform's far-off instant (4001-01-01 00:00:00 UTC), the snapshot
// expiration that means "never".
PlistDate distantFuture();

// BackgroundTask is one task handed to the extension. A task must be completed exactly once,
// with the completion that fits its kind. Called on the main thread.
class BackgroundTask {
 public:
  BackgroundTask() = default;
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  virtual ~BackgroundTask() = default;

  virtual BackgroundTaskKind kind() const = 0;

  // setTaskCompleted completes any task.
  virtual void setTaskCompleted() = 0;

  // setTaskCompletedWithDefaultStateRestored completes a snapshot refresh task; userInfo may be
  // null (no user information).
  virtual void setTaskCompletedWithDefaultStateRestored(bool restoredDefaultState,
                                                        PlistDate estimatedSnapshotExpiration,
                                                        PlistDictionaryPtr userInfo) = 0;
};

}  // namespace kestrava
