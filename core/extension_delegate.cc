// The extension delegate's lifecycle, background tasks and phone session delegate calls.
#include "core/extension_delegate.h"

#include <exception>

#include "core/log.h"
#include "core/protocol_names.h"
#include "core/readings.h"
#include "core/status.h"

namespace kestrava {

// Ties the extension to the default phone session, stores the records that replies bring and
// completes background tasks. Launch and return to the foreground both join the session with this
// object as its delegate; messages and application contexts then arrive through the session's
// callbacks and go to one dispatch method. Records pass a kind check before they are stored, so
// readers get a dictionary or null.
PlistDictionaryPtr recordFromValue(const PlistValue& value, std::string_view key) {
  if (value.isAbsent()) return nullptr;
  if (auto record = value.dictionary()) return record;
  logf("\"{}\" is a {}, not a dictionary: kept as absent", key, kindName(value.kind()));
  return nullptr;
}

void ExtensionDelegate::applyEmployeeReply(const PlistDictionary& reply) {
  // Every field is overwritten: a reply without kEmployeeObj clears empdict, which readers take as
  // logged out. The fields are set one by one, so another thread may briefly see the new empdict
  // beside the old settingsdict.
  setEmpdict(recordFromValue(reply.get(names::kEmployeeObj), names::kEmployeeObj));
  setSettingsdict(recordFromValue(reply.get(names::kSettingsObj), names::kSettingsObj));
  setIsMealStarted(boolReading(reply.get(names::kIsMealStarted)));
  setGoogle_api_key(reply.get(names::kGoogleApiKey));
  setApp_language(reply.get(names::kGoogleLanguage));
}

void ExtensionDelegate::joinDefaultSession() {
  auto session = PhoneSession::defaultSession();
  if (!session) {
    logLine("no phone session installed: the phone cannot be reached");
    return;
  }
  // The delegate is set before activation so that it is in place for the callbacks activation
  // leads to. The session gets a weak pointer, which is empty unless a shared_ptr owns this
  // object.
  session->setDelegate(weak_from_this());
  session->activateSession();
}

void ExtensionDelegate::applicationDidFinishLaunching() {
  joinDefaultSession();
}

void ExtensionDelegate::applicationWillEnterForeground() {
  joinDefaultSession();
}

void ExtensionDelegate::handleBackgroundTasks(
    const std::vector<std::shared_ptr<BackgroundTask>>& backgroundTasks) {
  for (const auto& task : backgroundTasks) {
    if (!task) continue;
    if (task->kind() == BackgroundTaskKind::kSnapshotRefresh) {
      // Snapshot tasks need their own completion; the null means no user information.
      task->setTaskCompletedWithDefaultStateRestored(true, distantFuture(), nullptr);
    } else {
      task->setTaskCompleted();
    }
  }
}

void ExtensionDelegate::sessionActivationDidCompleteWithStateError(
    PhoneSession& session, ActivationState, const std::optional<PhoneError>&) {
  logLine(session.describe());
}

void ExtensionDelegate::sessionDidReceiveMessageReplyHandler(PhoneSession&,
                                                             PlistDictionaryPtr message,
                                                             ReplyHandler) {
  // The dispatch must not let anything escape into the session, whatever the phone sent.
  runGuarded("phone message", [&] { handleiOSMessagesforwatchwithdictionary(message); });
}

void ExtensionDelegate::sessionDidReceiveApplicationContext(PhoneSession&,
                                                            PlistDictionaryPtr context) {
  // A context takes the same path as a message, so the same keys select the same rule either way.
  runGuarded("application context", [&] { handleiOSMessagesforwatchwithdictionary(context); });
}

}  // namespace kestrava
