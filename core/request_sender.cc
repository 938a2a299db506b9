// The common request sender and its reply and error handling.
#include "core/request_sender.h"
#include "core/protocol_names.h"

#include "core/event_center.h"
#include "core/extension.h"
#include "core/log.h"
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

}  // namespace

BusyMarkers::~BusyMarkers() = default;

void sendMessagetoWatchappwithDict(PlistDictionaryPtr request, std::weak_ptr<BusyMarkers> sender) {
  auto session = PhoneSession::defaultSession();
  if (!session) {
    if (auto s = sender.lock()) s->removeloader();
    logLine("no phone session installed: request dropped");
    return;
  }
  session->sendMessage(
      std::move(request), [](PlistDictionaryPtr reply) { handleCommonReply(reply); },
      [sender = std::move(sender)](const PhoneError& error) {
        if (auto s = sender.lock()) s->removeloader();
        logLine(error.describe());
      });
}

}  // namespace kestrava
