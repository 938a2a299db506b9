// startWatchExtension: the watch app's launch as the platform performs it, on the headless host.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/extension_delegate.h"
#include "platform/watch_host/watch_host.h"
#include "screens/common/interface/screen_class_registry.h"
#include "text/localize_manager.h"

namespace kestrava {

struct WatchStartOptions {
  // The screen classes: register every built screen class here before start-up (for example
  // registerScreenClasses(*registry)); classes only declared show as placeholders.
  std::shared_ptr<ScreenClassRegistry> registry = ScreenClassRegistry::shared();
  std::filesystem::path layoutPath = defaultInterfaceLayoutPath();
  // installTextLookup makes LocalizeManager the text lookup of the core (localizedText), as the
  // platform's string tables are at hand in a real app. Tests that install their own say false.
  bool installTextLookup = true;
};

// RunningWatch is the launched extension: its delegate (also WKExtension's) and the watch host
// showing its screens.
struct RunningWatch {
  std::shared_ptr<ExtensionDelegate> delegate;
  std::shared_ptr<WatchHost> host;
  // error says why start-up was refused (the layout); empty when the watch runs.
  std::string error;
  bool ok() const { return error.empty() && host != nullptr; }
};

// platformTextEnvironment is the platform's side of the texts: the resources folder's bundles,
// the SQLite settings stores and the process's locale.
LocalizeManager::Environment platformTextEnvironment();

// startWatchExtension reads and checks the layout, then does what the platform does at launch:
// creates ExtensionDelegate, installs it as WKExtension's delegate, calls
// applicationDidFinishLaunching (which activates the default phone session), and has the host
// make the layout's initial screen (the home screen), which wakes and activates. With
// installTextLookup the shared LocalizeManager gets platformTextEnvironment(), unless start-up
// gave it one before. A layout that is
// refused stops start-up before anything is launched.
// REQUIRES: main thread (a main queue is installed); the default phone session is installed.
RunningWatch startWatchExtension(WatchStartOptions options = {});

}  // namespace kestrava
