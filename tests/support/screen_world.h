// ScreenWorld: a small watch for tests of the common screen behaviour: a manual main queue, the
// extension state, a text lookup and a host showing screens of a test layout.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/extension.h"
#include "core/localized_text.h"
#include "core/testing/manual_main_queue.h"
#include "core/watch_environment.h"
#include "platform/watch_host/watch_host.h"
#include "tests/support/event_recorder.h"

namespace kestrava::test_support {

// The texts the tests look up; any other key reads as itself.
inline std::string testText(std::string_view key) {
  static const std::map<std::string, std::string, std::less<>> texts{
      {"ATNoInternet", "No Internet"},
      {"AMNoInternet", "The phone is offline"},
      {"EventSuccess", "Saved"},
      {"WatchMsg", "Open Kestrava on your phone"}};
  auto it = texts.find(key);
  return it == texts.end() ? std::string(key) : it->second;
}

// ScreenWorld installs a manual main queue, the text lookup and a launched ExtensionDelegate (on
// no phone session), and puts back the ones they replaced.
class ScreenWorld {
 public:
  ScreenWorld() = default;
  // The screens end on the main queue before the environment puts the previous values back.
  ~ScreenWorld() {
    host.reset();
    queue->runUntilIdle();
  }
  ScreenWorld(const ScreenWorld&) = delete;
  ScreenWorld& operator=(const ScreenWorld&) = delete;

  // show starts a host on layoutJson, whose classes registry knows.
  bool show(const char* layoutJson, std::shared_ptr<ScreenClassRegistry> registry,
            std::string* error) {
    auto loaded = parseInterfaceLayout(layoutJson, *registry);
    if (!loaded.ok()) {
      *error = loaded.message();
      return false;
    }
    host = WatchHost::create(loaded.value(), registry);
    auto started = host->start();
    *error = started.message();
    queue->runUntilIdle();
    return started.ok();
  }

  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  std::shared_ptr<ExtensionDelegate> delegate = std::make_shared<ExtensionDelegate>();
  std::shared_ptr<WatchHost> host;

 private:
  WatchEnvironment environment_{{.mainQueue = queue, .textLookup = testText, .delegate = delegate}};
};

}  // namespace kestrava::test_support
