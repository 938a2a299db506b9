// WKExtension: the shared extension object through which screens reach the extension delegate
// and its state, and the launch of the extension.
#pragma once

#include <memory>

#include "core/extension_delegate.h"
#include "core/guarded_value.h"

namespace kestrava {

// WKExtension::sharedExtension().delegate() is the ExtensionDelegate of the running extension
// (null before launch). Safe from any thread.
class WKExtension {
 public:
  static WKExtension& sharedExtension();

  WKExtension(const WKExtension&) = delete;
  WKExtension& operator=(const WKExtension&) = delete;

  std::shared_ptr<ExtensionDelegate> delegate() const { return delegate_.get(); }
  // setDelegate installs delegate (start-up, tests) and returns the one it replaced.
  std::shared_ptr<ExtensionDelegate> setDelegate(std::shared_ptr<ExtensionDelegate> delegate) {
    return delegate_.exchange(std::move(delegate));
  }

 private:
  WKExtension() = default;
  GuardedValue<std::shared_ptr<ExtensionDelegate>> delegate_;
};

// launchExtension creates the ExtensionDelegate, installs it as the shared extension's delegate
// and calls its applicationDidFinishLaunching, which activates the default phone session. The
// caller shows the first screen (the home screen) afterwards.
// REQUIRES: the main thread; the default phone session is installed.
std::shared_ptr<ExtensionDelegate> launchExtension();

}  // namespace kestrava
