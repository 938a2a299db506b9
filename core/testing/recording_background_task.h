// RecordingBackgroundTask: the test double of the background-task seam.
#pragma once

#include "core/background_task.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava {

// RecordingBackgroundTask is the test double: it remembers how it was completed.
class RecordingBackgroundTask final : public BackgroundTask {
 public:
  // Which kind of completion a record holds; kNotCompleted is also where a fresh record starts.
  enum class Completion { kNotCompleted, kPlain, kWithSnapshotState };

  struct Record {
    Completion completion = Completion::kNotCompleted;
    // Counted apart from the kind, since the kind alone could not tell a second completion from
    // the first.
    int completions = 0;
    bool restoredDefaultState = false;
    PlistDate estimatedSnapshotExpiration;
    PlistDictionaryPtr userInfo;
  };

  explicit RecordingBackgroundTask(BackgroundTaskKind kind) : kind_(kind) {}

  BackgroundTaskKind kind() const override { return kind_; }
  void setTaskCompleted() override EXCLUDES(mu_);
  void setTaskCompletedWithDefaultStateRestored(bool restoredDefaultState,
                                                PlistDate estimatedSnapshotExpiration,
                                                PlistDictionaryPtr userInfo) override EXCLUDES(mu_);

  // Returned by value: a reference to record_ would let the caller read it without mu_.
  Record record() const EXCLUDES(mu_);

 private:
  // Fixed at construction, so kind() reads it without taking mu_.
  const BackgroundTaskKind kind_;
  // Mutable so that the const record() can lock it.
  mutable Mutex mu_;
  Record record_ GUARDED_BY(mu_);
};

}  // namespace kestrava
