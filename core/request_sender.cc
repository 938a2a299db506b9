// The common request sender and its reply and error handling.
#include "core/request_sender.h"
#include "core/protocol_names.h"

#include "core/event_center.h"
#include "core/extension.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "core/phone_session/phone_session.h"
#include "core/readings.h"

namespace kestrava {
namespace {

void handleCommonReply(const PlistDictionaryPtr& reply) {
  if (!hasKey(reply, names::kEmployeeObj)) return;
  auto delegate = WKExtension::sharedExtension().delegate();
  if (!delegate) return;
  // The login flag and "isAllButtonsDisabled" are left as they are: a reply to a request is not
  // a login.
  delegate->applyEmployeeReply(*reply);
  if (delegate->isMenuOpen()) EventCenter::defaultCenter().postNotificationName(names::kReloadmenu);
}

// removeloaderOnMain locks sender on the main thread only, so that a screen is neither held nor
// released on the phone's delivery thread.
void removeloaderOnMain(std::weak_ptr<BusyMarkers> sender) {
  if (sender.expired()) return;
  postToMain([sender = std::move(sender)] {
    if (auto s = sender.lock()) s->removeloader();
  });
}

}  // namespace

BusyMarkers::~BusyMarkers() = default;

void sendMessagetoWatchappwithDict(PlistDictionaryPtr request, std::weak_ptr<BusyMarkers> sender) {
  auto session = PhoneSession::defaultSession();
  if (!session) {
    logLine("no phone session installed: request dropped");
    removeloaderOnMain(std::move(sender));
    return;
  }
  session->sendMessage(
      std::move(request), [](PlistDictionaryPtr reply) { handleCommonReply(reply); },
      [sender = std::move(sender)](const PhoneError& error) {
        logLine(error.describe());
        removeloaderOnMain(sender);
      });
}

}  // namespace kestrava
