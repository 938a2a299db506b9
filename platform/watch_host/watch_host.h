// WatchHost: the headless watch. It runs the screens as the watch does (a navigation stack of
// screens made from the layout, lifecycle calls in the platform's order, modal alerts and text
// input), takes the technician's inputs, and publishes snapshots of what the watch shows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mutex.h"
#include "core/observer_list.h"
#include "core/status.h"
#include "core/thread_annotations.h"
#include "platform/watch_host/interface_layout.h"
#include "platform/watch_host/watch_snapshot.h"
#include "screens/common/interface/interface_controller.h"
#include "screens/common/interface/screen_class_registry.h"

namespace kestrava {

// WatchHost implements InterfaceHost for Linux.
//
// Lifecycle order, as on the watch:
// - push: the new screen wakes (awakeWithContext), the screen below deactivates, the new one
//   activates;
// - pop: the top screen deactivates and ends, the one below activates; pop to root: the active
//   screen deactivates, every screen above the root ends (top first), the root activates;
// - an alert or text input deactivates the screen in view; when it closes, that screen activates
//   again, and then the tapped button's handler (or the completion) runs.
// A screen that ends loses its event registrations and its operations are ignored from then on.
// Navigation a screen asks for while the host is in the middle of a step (from a lifecycle
// call, say) runs right after that step, in the order asked.
//
// Modal rules: one alert or text input at a time; presenting one while another is open replaces
// it (an alert closes without running an action, a text input is cancelled); dismissController
// closes whatever is open; an alert or text input whose presenting screen ends closes with it.
// After dismissController the screen in view activates (and a cancelled text input's completion
// runs) in a task of its own on the main thread, or before the next input, whichever is first: a
// presentation that follows the dismissal in the same task replaces the closed alert without the
// screen underneath activating in between.
//
// REQUIRES: main thread for everything except latestSnapshot, addSnapshotObserver,
// removeSnapshotObserver and interfaceChanged.
class WatchHost final : public InterfaceHost, public std::enable_shared_from_this<WatchHost> {
 public:
  using SnapshotObserver = std::function<void(const WatchSnapshot& snapshot)>;

  static std::shared_ptr<WatchHost> create(
      std::shared_ptr<const InterfaceLayout> layout,
      std::shared_ptr<const ScreenClassRegistry> registry = ScreenClassRegistry::shared());

  WatchHost(std::shared_ptr<const InterfaceLayout> layout,
            std::shared_ptr<const ScreenClassRegistry> registry);
  ~WatchHost() override;

  // start makes the layout's initial screen, which wakes without a context and activates.
  Status start();
  bool isStarted() const { return started_; }

  // Inputs of the technician. Each is refused, changing nothing, when it is not possible on the
  // watch as shown (a hidden or disabled button, a row past the end, a tap on a screen under an
  // alert, ...).
  // tapButton taps a button of the screen in view: runs its action, or opens its segue's screen.
  Status tapButton(std::string_view name);
  // tapTableRow taps a row of a table of the screen in view: a row segue opens its screen with
  // the context from contextForSegueWithIdentifier; otherwise tableDidSelectRowAtIndex.
  Status tapTableRow(std::string_view table, std::size_t row);
  // tapAlertButton taps the open alert's button at index, counted from 0.
  Status tapAlertButton(std::size_t index);
  // answerTextInput enters texts into the open text input; cancelTextInput cancels it.
  Status answerTextInput(std::vector<std::string> texts);
  Status cancelTextInput();
  // goBack closes the top screen, as the back control does.
  Status goBack();

  // The platform's Increase Contrast accessibility setting, off by default: while on, the
  // snapshots show every colour in its increased-contrast counterpart (increased_contrast.h),
  // the screens unchanged. Setting it publishes a snapshot when it changes.
  void setIncreaseContrast(bool on);
  bool increaseContrast() const { return increaseContrast_; }

  // snapshot describes the watch now.
  WatchSnapshot snapshot() const;
  // latestSnapshot is the last published snapshot (empty before the first). Safe from any
  // thread.
  std::shared_ptr<const WatchSnapshot> latestSnapshot() const EXCLUDES(mu_);
  // Snapshot observers run on the main thread after each batch of changes, with the new
  // snapshot. addSnapshotObserver returns an id for removeSnapshotObserver.
  std::uint64_t addSnapshotObserver(SnapshotObserver observer);
  void removeSnapshotObserver(std::uint64_t id);

  // checkConsistency fails, saying why, when the navigation state breaks the host's own rules:
  // once started the stack has a screen and none of its screens has ended; an open alert or text
  // input was presented by a screen on the stack and covers every screen (none is active);
  // otherwise exactly the top screen is active, or none while a dismissal settles. For soak runs
  // and tests.
  Status checkConsistency() const;

  // The screens themselves, for tests: index 0 is the root.
  std::size_t stackSize() const { return stack_.size(); }
  std::shared_ptr<WKInterfaceController> screenAt(std::size_t index) const;
  template <class T>
  std::shared_ptr<T> screenAs(std::size_t index) const {
    return std::dynamic_pointer_cast<T>(screenAt(index));
  }
  std::shared_ptr<WKInterfaceController> topScreen() const;
  bool hasOpenAlert() const;
  bool hasOpenTextInput() const;
  const InterfaceLayout& layout() const { return *layout_; }

  // InterfaceHost.
  void pushController(WKInterfaceController& from, std::string name, PlistValue context) override;
  void popController(WKInterfaceController& from) override;
  void popToRootController(WKInterfaceController& from) override;
  void dismissController(WKInterfaceController& from) override;
  void presentAlert(WKInterfaceController& from, AlertPresentation alert) override;
  void presentTextInput(WKInterfaceController& from, TextInputPresentation input) override;
  void interfaceChanged() override;

 private:
  struct Screen {
    std::shared_ptr<WKInterfaceController> controller;
    const LayoutScreen* layout = nullptr;
    bool placeholder = false;
    bool active = false;
  };
  struct Modal {
    WKInterfaceController* presenter = nullptr;
    std::optional<AlertPresentation> alert;
    std::optional<TextInputPresentation> textInput;
  };

  // perform runs a step now, or after the step under way.
  void perform(std::function<void()> step);
  Status performInput(const char* what, std::function<Status()> input);

  void openScreen(const LayoutScreen& layout, const PlistValue& context);
  void popTop();
  void endScreen(Screen& screen);
  void updateActivation();
  void deactivateActive();
  // settleUncovering finishes a dismissal: the screen in view activates, then the completions of
  // the text inputs it cancelled run (with nothing). Does nothing when no dismissal is settling.
  void settleUncovering();
  // closeModal closes the open alert or text input without running anything; a text input's
  // completion is handed back so the caller runs it (with nothing) once the screen is active.
  TextInputCompletion closeModal();
  void openModal(WKInterfaceController& from, Modal modal);
  std::optional<std::size_t> indexOf(const WKInterfaceController& controller) const;
  // inputTarget is the layout object an input names, or why the input is refused.
  Result<const LayoutObject*> inputTarget(std::string_view name, InterfaceObjectKind kind) const;

  void publish() EXCLUDES(mu_);
  WatchSnapshot buildSnapshot(std::uint64_t sequence) const;

  const std::shared_ptr<const InterfaceLayout> layout_;
  const std::shared_ptr<const ScreenClassRegistry> registry_;

  // Main thread only.
  std::vector<Screen> stack_;
  std::optional<Modal> modal_;
  std::deque<std::function<void()>> pending_;
  bool performing_ = false;
  bool uncoverPending_ = false;
  std::vector<TextInputCompletion> uncoverCompletions_;
  bool started_ = false;
  bool increaseContrast_ = false;

  std::atomic<bool> publishPending_{false};
  std::atomic<std::uint64_t> sequence_{0};
  mutable Mutex mu_;
  std::shared_ptr<const WatchSnapshot> latest_ GUARDED_BY(mu_);
  ObserverList<const WatchSnapshot&> observers_;
};

}  // namespace kestrava
