// The extension state at launch, the shared extension object, background tasks and the
// complication answers.
#include "core/extension_delegate.h"

#include <gtest/gtest.h>

#include "core/complication_controller.h"
#include "core/extension.h"
#include "core/testing/recording_background_task.h"

namespace kestrava {
namespace {

// Absence has two forms here: records and lists are null pointers, while the two text settings are
// values that answer isAbsent().
TEST(ExtensionDelegate, StartsWithEverythingAbsentOrFalse) {
  ExtensionDelegate d;
  EXPECT_EQ(d.empdict(), nullptr);
  EXPECT_EQ(d.settingsdict(), nullptr);
  EXPECT_TRUE(d.google_api_key().isAbsent());
  EXPECT_TRUE(d.app_language().isAbsent());
  EXPECT_EQ(d.soarray(), nullptr);
  EXPECT_EQ(d.pushdict(), nullptr);
  EXPECT_EQ(d.tempdict(), nullptr);
  for (bool flag : {d.isLogin(), d.isMealStarted(), d.isAllButtonsDisabled(), d.isMenuOpen(),
                    d.isStartedTaskClicked(), d.isNotificationReceived(), d.hasappstarted(),
                    d.isupdated(), d.isSegmenTextUpdated()}) {
    EXPECT_FALSE(flag);
  }
}

// After the replacement and the reset of list, held still owns the first list with its one record.
// The getter hands out shared ownership, so setSoarray swaps the delegate's pointer and leaves the
// old list's contents alone.
TEST(ExtensionDelegate, StoredRecordsAreSharedAndAReplacedOneStaysValid) {
  ExtensionDelegate d;
  auto list = PlistArray::makeEditable({PlistDictionary::makeEditable({{"Action", "Started"}})});
  d.setSoarray(list);
  auto held = d.soarray();
  EXPECT_EQ(held, list);
  d.setSoarray(PlistArray::makeEditable());
  list.reset();
  ASSERT_EQ(held->size(), 1u) << "a reader's list survives its replacement";
}

TEST(WKExtension, HandsOutTheInstalledDelegate) {
  // setDelegate returns the delegate it replaces. It is kept because the extension object is
  // shared by the whole process and other tests may use it.
  auto previous = WKExtension::sharedExtension().setDelegate(nullptr);
  EXPECT_EQ(WKExtension::sharedExtension().delegate(), nullptr);
  auto delegate = std::make_shared<ExtensionDelegate>();
  WKExtension::sharedExtension().setDelegate(delegate);
  EXPECT_EQ(WKExtension::sharedExtension().delegate(), delegate);
  EXPECT_EQ(&WKExtension::sharedExtension(), &WKExtension::sharedExtension());
  // Puts back what was there before. The checks above are expectations, which do not leave the
  // test early, so this is reached even when one fails.
  WKExtension::sharedExtension().setDelegate(previous);
}

// The snapshot task has its own way of completing, with a restored default state, an expiration
// and user info; the other three kinds complete plainly. A count of exactly 1 catches both a
// forgotten task and one completed twice.
TEST(BackgroundTasks, EveryTaskIsCompletedOnceTheSnapshotWithItsDefaultState) {
  using Completion = RecordingBackgroundTask::Completion;
  ExtensionDelegate d;
  auto snapshot = std::make_shared<RecordingBackgroundTask>(BackgroundTaskKind::kSnapshotRefresh);
  auto app = std::make_shared<RecordingBackgroundTask>(BackgroundTaskKind::kApplicationRefresh);
  auto connectivity =
      std::make_shared<RecordingBackgroundTask>(BackgroundTaskKind::kWatchConnectivityRefresh);
  auto url = std::make_shared<RecordingBackgroundTask>(BackgroundTaskKind::kURLSessionRefresh);

  // The null among the tasks has to be skipped without keeping the two after it from being
  // completed.
  d.handleBackgroundTasks({snapshot, app, nullptr, connectivity, url});

  const auto s = snapshot->record();
  EXPECT_EQ(s.completion, Completion::kWithSnapshotState);
  EXPECT_EQ(s.completions, 1);
  EXPECT_TRUE(s.restoredDefaultState);
  EXPECT_EQ(s.estimatedSnapshotExpiration, distantFuture());
  EXPECT_EQ(s.userInfo, nullptr);
  for (const auto& task : {app, connectivity, url}) {
    EXPECT_EQ(task->record().completion, Completion::kPlain);
    EXPECT_EQ(task->record().completions, 1);
  }
}

TEST(BackgroundTasks, DistantFutureIsTheYear4001) {
  // 4001-01-01T00:00:00Z in seconds since 1970.
  EXPECT_EQ(distantFuture().microsSinceUnixEpoch, 64092211200LL * 1000000LL);
}

TEST(ComplicationController, AnswersAtOnceWithNoContent) {
  const ComplicationController c;
  const Complication any;
  // Counted by each handler, because an expectation inside a handler that is never called would
  // pass unnoticed.
  int answers = 0;
  c.getSupportedTimeTravelDirectionsForComplication(any, [&](ComplicationTimeTravelDirections d) {
    ++answers;
    EXPECT_EQ(d, 3u);
  });
  c.getTimelineStartDateForComplication(any, [&](std::optional<PlistDate> date) {
    ++answers;
    EXPECT_FALSE(date.has_value());
  });
  c.getTimelineEndDateForComplication(any, [&](std::optional<PlistDate> date) {
    ++answers;
    EXPECT_FALSE(date.has_value());
  });
  c.getPrivacyBehaviorForComplication(any, [&](ComplicationPrivacyBehavior b) {
    ++answers;
    EXPECT_EQ(static_cast<int>(b), 0);
  });
  c.getCurrentTimelineEntryForComplication(
      any, [&](std::shared_ptr<const ComplicationTimelineEntry> entry) {
        ++answers;
        EXPECT_EQ(entry, nullptr);
      });
  // Given to both timeline queries below, so it accounts for two of the answers.
  auto noEntries = [&](std::vector<ComplicationTimelineEntry> entries) {
    ++answers;
    EXPECT_TRUE(entries.empty());
  };
  c.getTimelineEntriesForComplicationBeforeDateLimitWithHandler(any, PlistDate{}, 10, noEntries);
  c.getTimelineEntriesForComplicationAfterDateLimitWithHandler(any, PlistDate{}, 10, noEntries);
  c.getLocalizableSampleTemplateForComplication(any,
                                                [&](std::shared_ptr<const ComplicationTemplate> t) {
                                                  ++answers;
                                                  EXPECT_EQ(t, nullptr);
                                                });
  // Seven handlers, one of them used twice, make 8. Nothing waits before this check, so each
  // answer has to come before its query returns.
  EXPECT_EQ(answers, 8);
}

}  // namespace
}  // namespace kestrava
