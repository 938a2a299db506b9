// ExtensionDelegate: the one object that lives for the whole run of the extension. It holds the
// state the screens share, answers the lifecycle calls, is the phone session's delegate (and so
// dispatches phone messages into events) and reads remote notifications.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/background_task.h"
#include "core/guarded_value.h"
#include "core/phone_session/phone_session.h"
#include "core/plist_value.h"

namespace kestrava {

// Every property is read and written whole from the main thread and the session's delivery
// thread: flags are atomics, records and lists are handed out as shared pointers, so a record a
// reader holds stays valid after another thread replaces it. All start absent or false.
//
//   auto delegate = WKExtension::sharedExtension().delegate();
//   if (delegate->isMenuOpen()) ...
class ExtensionDelegate : public PhoneSessionDelegate,
                          public std::enable_shared_from_this<ExtensionDelegate> {
 public:
  ExtensionDelegate() = default;
  ExtensionDelegate(const ExtensionDelegate&) = delete;
  ExtensionDelegate& operator=(const ExtensionDelegate&) = delete;
  ~ExtensionDelegate() override = default;

  // ---- Records and lists (null means absent) ----

  // empdict: the logged-in technician's employee record; absent means logged out.
  PlistDictionaryPtr empdict() const { return empdict_.get(); }
  void setEmpdict(PlistDictionaryPtr value) { empdict_.set(std::move(value)); }
  // settingsdict: the settings record of the phone application.
  PlistDictionaryPtr settingsdict() const { return settingsdict_.get(); }
  void setSettingsdict(PlistDictionaryPtr value) { settingsdict_.set(std::move(value)); }
  // google_api_key: the geocoding key, kept as the phone sent it. Never log it.
  PlistValue google_api_key() const { return google_api_key_.get(); }
  void setGoogle_api_key(PlistValue value) { google_api_key_.set(std::move(value)); }
  // app_language: the language asked of the geocoding service, kept as the phone sent it.
  PlistValue app_language() const { return app_language_.get(); }
  void setApp_language(PlistValue value) { app_language_.set(std::move(value)); }
  // soarray: the cached order segments (editable list of editable records).
  PlistArrayPtr soarray() const { return soarray_.get(); }
  void setSoarray(PlistArrayPtr value) { soarray_.set(std::move(value)); }
  // pushdict: the push allocation record of the last allocation notification.
  PlistDictionaryPtr pushdict() const { return pushdict_.get(); }
  void setPushdict(PlistDictionaryPtr value) { pushdict_.set(std::move(value)); }
  // tempdict: the record of the order detail screen tapped last.
  PlistDictionaryPtr tempdict() const { return tempdict_.get(); }
  void setTempdict(PlistDictionaryPtr value) { tempdict_.set(std::move(value)); }

  // ---- Flags ----

  bool isLogin() const { return isLogin_.load(); }
  void setIsLogin(bool value) { isLogin_.store(value); }
  bool isMealStarted() const { return isMealStarted_.load(); }
  void setIsMealStarted(bool value) { isMealStarted_.store(value); }
  bool isAllButtonsDisabled() const { return isAllButtonsDisabled_.load(); }
  void setIsAllButtonsDisabled(bool value) { isAllButtonsDisabled_.store(value); }
  bool isMenuOpen() const { return isMenuOpen_.load(); }
  void setIsMenuOpen(bool value) { isMenuOpen_.store(value); }
  bool isStartedTaskClicked() const { return isStartedTaskClicked_.load(); }
  void setIsStartedTaskClicked(bool value) { isStartedTaskClicked_.store(value); }
  bool isNotificationReceived() const { return isNotificationReceived_.load(); }
  void setIsNotificationReceived(bool value) { isNotificationReceived_.store(value); }
  bool hasappstarted() const { return hasappstarted_.load(); }
  void setHasappstarted(bool value) { hasappstarted_.store(value); }
  bool isupdated() const { return isupdated_.load(); }
  void setIsupdated(bool value) { isupdated_.store(value); }
  // exchangeIsupdated sets isupdated to value and returns what it was, in one step, so that of
  // two answers racing for one tap only one sees it open.
  bool exchangeIsupdated(bool value) { return isupdated_.exchange(value); }
  bool isSegmenTextUpdated() const { return isSegmenTextUpdated_.load(); }
  void setIsSegmenTextUpdated(bool value) { isSegmenTextUpdated_.store(value); }

  // ---- Records a reply brings ----

  // applyEmployeeReply stores what every reply or message carrying the technician's records sets:
  // "EmployeeObj", "SettingsObj", "isMealStarted", "google_api_key" and "google_language". A
  // caller adds what only it sets: the login flag, "isAllButtonsDisabled", the menu reload.
  //
  //   state->setIsLogin(true);
  //   state->applyEmployeeReply(message);
  //   state->setIsAllButtonsDisabled(boolReading(message.get(names::kIsAllButtonsDisabled)));
  //
  // Any thread (the phone session's delivery thread where replies arrive).
  void applyEmployeeReply(const PlistDictionary& reply);

  // ---- Lifecycle (main thread) ----

  // applicationDidFinishLaunching and applicationWillEnterForeground make this delegate the
  // default phone session's delegate and activate the session. The delegate must be owned by a
  // shared_ptr.
  void applicationDidFinishLaunching();
  void applicationWillEnterForeground();
  void applicationDidBecomeActive() {}
  void applicationWillResignActive() {}
  void applicationDidEnterBackground() {}

  // handleBackgroundTasks completes every task at once: a snapshot refresh with the default
  // state restored and a far-off expiration, any other task plainly.
  void handleBackgroundTasks(const std::vector<std::shared_ptr<BackgroundTask>>& backgroundTasks);

  // ---- Phone session delegate (delivery thread) ----

  // Logs the session; the state and error are not used.
  void sessionActivationDidCompleteWithStateError(PhoneSession& session, ActivationState state,
                                                  const std::optional<PhoneError>& error) override;
  // Both hand what the phone sent to the dispatch; the reply channel is never used.
  void sessionDidReceiveMessageReplyHandler(PhoneSession& session, PlistDictionaryPtr message,
                                            ReplyHandler replyChannel) override;
  void sessionDidReceiveApplicationContext(PhoneSession& session,
                                           PlistDictionaryPtr context) override;

  // handleiOSMessagesforwatchwithdictionary applies the first rule that matches message: login
  // and meal state go into the state above, everything else becomes at most one event on the
  // default event center. Never changes message, never throws.
  void handleiOSMessagesforwatchwithdictionary(const PlistDictionaryPtr& message);

  // ---- Remote notifications (main thread) ----

  // getNotificationDict turns a notification payload into the AlertSpec to present; for an
  // allocation it also replaces pushdict with the push allocation record.
  PlistDictionaryPtr getNotificationDict(const PlistDictionaryPtr& payload);
  // didReceiveRemoteNotification: a notification while the app runs; posts
  // "PushNotificationArrived".
  void didReceiveRemoteNotification(const PlistDictionaryPtr& payload);
  // handleActionWithIdentifier: an action picked in the system notification; posts
  // "PushNotificationArrivedinBackgroundMode" for an allocation once the home screen exists.
  void handleActionWithIdentifier(std::string_view identifier, const PlistDictionaryPtr& payload);

 private:
  void joinDefaultSession();

  GuardedValue<PlistDictionaryPtr> empdict_;
  GuardedValue<PlistDictionaryPtr> settingsdict_;
  GuardedValue<PlistValue> google_api_key_;
  GuardedValue<PlistValue> app_language_;
  GuardedValue<PlistArrayPtr> soarray_;
  GuardedValue<PlistDictionaryPtr> pushdict_;
  GuardedValue<PlistDictionaryPtr> tempdict_;

  std::atomic<bool> isLogin_{false};
  std::atomic<bool> isMealStarted_{false};
  std::atomic<bool> isAllButtonsDisabled_{false};
  std::atomic<bool> isMenuOpen_{false};
  std::atomic<bool> isStartedTaskClicked_{false};
  std::atomic<bool> isNotificationReceived_{false};
  std::atomic<bool> hasappstarted_{false};
  std::atomic<bool> isupdated_{false};
  std::atomic<bool> isSegmenTextUpdated_{false};
};

// recordFromValue gives the record a message holds under key as the extension stores it: the
// dictionary itself (shared, not copied), or absent when the key is missing. A value of another
// kind is logged and counts as absent, so that no reader finds a record that is not one.
PlistDictionaryPtr recordFromValue(const PlistValue& value, std::string_view key);

}  // namespace kestrava
