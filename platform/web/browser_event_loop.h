// BrowserEventLoop: the page's event loop as the browser (or node) runs it: callbacks through
// the page's timers, the time from its monotonic clock.
#pragma once

#include <memory>

#include "platform/web/page_event_loop.h"

namespace kestrava {

// browserEventLoop is the page's loop, one for the module, never destroyed (a timer may still be
// due when the page's last runner goes).
PageEventLoop& browserEventLoop();

}  // namespace kestrava
