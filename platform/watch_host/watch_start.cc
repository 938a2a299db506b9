// The launch order of the watch app on the headless host.
#include "platform/watch_host/watch_start.h"

#include "core/extension.h"
#include "core/log.h"
#include "platform/bundle/folder_bundle.h"
#include "platform/settings/platform_settings.h"
#include "text/system_locale.h"

namespace kestrava {

LocalizeManager::Environment platformTextEnvironment() {
  return LocalizeManager::Environment{platformBundles(), platformSettingsStores(),
                                      systemLocaleSource()};
}

RunningWatch startWatchExtension(WatchStartOptions options) {
  checkMainThread("startWatchExtension");
  RunningWatch watch;
  auto loaded = loadInterfaceLayout(options.layoutPath, *options.registry);
  if (!loaded.ok()) {
    logLine(loaded.message());
    watch.error = loaded.message();
    return watch;
  }
  if (options.installTextLookup) {
    // Only the first environment counts: a restarted watch keeps its texts.
    LocalizeManager::setSharedEnvironment(platformTextEnvironment());
    installLocalizedTextLookup();
  }
  watch.delegate = launchExtension();
  watch.host = WatchHost::create(loaded.value(), options.registry);
  if (auto started = watch.host->start(); !started.ok()) watch.error = started.message();
  return watch;
}

}  // namespace kestrava
