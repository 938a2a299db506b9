// RecordingBackgroundTask: the test double of the background-task seam.
#pragma once

#include <mutex>

#include "core/background_task.h"

namespace kestrava {

// RecordingBackgroundTask is the test double: it remembers how it was completed.
class RecordingBackgroundTask final : public BackgroundTask {
 public:
  enum class Completion { kNotCompleted, kPlain, kWithSnapshotState };

  struct Record {
    Completion completion = Completion::kNotCompleted;
    int completions = 0;
    bool restoredDefaultState = false;
    PlistDate estimatedSnapshotExpiration;
    PlistDictionaryPtr userInfo;
  };

  explicit RecordingBackgroundTask(BackgroundTaskKind kind) : kind_(kind) {}

  BackgroundTaskKind kind() const override { return kind_; }
  void setTaskCompleted() override;
  void setTaskCompletedWithDefaultStateRestored(bool restoredDefaultState,
                                                PlistDate estimatedSnapshotExpiration,
                                                PlistDictionaryPtr userInfo) override;

  Record record() const;

 private:
  const BackgroundTaskKind kind_;
  mutable std::mutex mu_;
  Record record_;
};

}  // namespace kestrava
