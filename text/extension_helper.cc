// The app group's language code.
#include "text/extension_helper.h"

#include "core/log.h"
#include "core/mutex.h"
#include "core/protocol_names.h"
#include "core/thread_annotations.h"

namespace kestrava {
namespace {

// Keeps one process-wide set of settings stores behind a mutex and writes the language code
// through it. The setter replaces the pointer, and the one-argument update copies it and passes it
// to the overload that does the write.
struct InjectedStores {
  Mutex mu;
  std::shared_ptr<SettingsStores> stores GUARDED_BY(mu);
};

InjectedStores& injectedStores() {
  // Never deleted, so calls during program exit still find a live mutex.
  static InjectedStores* const injected = new InjectedStores();
  return *injected;
}

}  // namespace

void ExtensionHelper::setSettingsStores(std::shared_ptr<SettingsStores> stores) {
  InjectedStores& injected = injectedStores();
  MutexLock lock(injected.mu);
  injected.stores = std::move(stores);
}

void ExtensionHelper::updateLocaleCode(std::string_view code) {
  std::shared_ptr<SettingsStores> stores;
  {
    InjectedStores& injected = injectedStores();
    MutexLock lock(injected.mu);
    // The copy keeps the stores alive if another thread replaces them, and lets the write run
    // without the lock.
    stores = injected.stores;
  }
  if (!stores) {
    logf("languageCode {} not kept: no settings stores were given", code);
    return;
  }
  updateLocaleCode(code, *stores);
}

void ExtensionHelper::updateLocaleCode(std::string_view code, SettingsStores& stores) {
  stores.initWithSuiteName(kAppGroupSuite)->setObject(PlistValue(code), names::kLanguageCode);
}

}  // namespace kestrava
