// The launch order of the watch app on the headless host.
#include "platform/watch_host/watch_start.h"

#include "core/extension.h"
#include "core/log.h"
#include "text/localize_manager.h"

namespace kestrava {

RunningWatch startWatchExtension(WatchStartOptions options) {
  checkMainThread("startWatchExtension");
  RunningWatch watch;
  auto loaded = loadInterfaceLayout(options.layoutPath, *options.registry);
  if (!loaded.ok()) {
    logLine(loaded.error);
    watch.error = loaded.error;
    return watch;
  }
  if (options.installTextLookup) installLocalizedTextLookup();
  watch.delegate = launchExtension();
  watch.host = WatchHost::create(loaded.layout, options.registry);
  if (auto started = watch.host->start(); !started.ok()) watch.error = started.error;
  return watch;
}

}  // namespace kestrava
