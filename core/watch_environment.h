// WatchEnvironment: installs a set of the process-wide values the watch reaches through its shared
// accessors, and puts back the ones they replaced when it ends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/localized_text.h"
#include "core/main_queue.h"

namespace kestrava {

class ExtensionDelegate;
class HttpClient;
class LogSink;
class PhoneSession;

// WatchEnvironment installs, in the order of Values' members, each value it is given, and on
// destruction puts back what each replaced, in the reverse order. A member not given is neither
// installed nor put back. The simulator and the test fixtures hold one for as long as their watch
// lives:
//
//   WatchEnvironment environment({.mainQueue = queue, .session = session});
//   ...                                  // mainQueue() is queue, the default session is session
//   // at the end of the scope, both are as they were before
//
// Environments nest: two that install the same member end in the reverse order of their start
// (scopes, members, or optional members reset one after the other); the first to end would
// otherwise put back a value that the other had replaced.
//
// Each value is installed and put back with its own setter (safe from any thread) on the thread
// that starts or ends the environment, and a value whose slot held its last reference ends there:
// end one that holds the extension delegate, whose screens end on the main thread, on the main
// thread or once the main loop has stopped for good, as the simulator does.
class WatchEnvironment {
 public:
  // Values names what to install. A member set to nullptr (an empty function for textLookup)
  // installs "none": the shared accessor's default. To put back at the end a value that is
  // installed meanwhile by other code (launchExtension installs the delegate), give the one
  // installed now. (Every member has an initializer so that g++ lets a designated initializer
  // leave members out without a warning.)
  struct Values {
    std::optional<std::shared_ptr<LogSink>> logSink{};      // setLogSink; nullptr is standard error
    std::optional<std::shared_ptr<MainQueue>> mainQueue{};  // setMainQueue
    std::optional<TextLookup> textLookup{};                 // setTextLookup
    std::optional<std::shared_ptr<PhoneSession>> session{};  // PhoneSession::setDefaultSession
    // WKExtension::sharedExtension().setDelegate
    std::optional<std::shared_ptr<ExtensionDelegate>> delegate{};
    // setGeocodingBaseAddress; an address it refuses is logged and leaves the setting as it is.
    std::optional<std::string> geocodingAddress{};
    std::optional<std::shared_ptr<HttpClient>> httpClient{};  // setSharedHttpClient
  };

  explicit WatchEnvironment(Values values);
  ~WatchEnvironment();

  WatchEnvironment(const WatchEnvironment&) = delete;
  WatchEnvironment& operator=(const WatchEnvironment&) = delete;

 private:
  // What each installed value replaced; a member is set only for what was installed.
  Values previous_;
};

}  // namespace kestrava
