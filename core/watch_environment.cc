// Installing the process-wide values of a watch and putting the previous ones back.
#include "core/watch_environment.h"

#include <utility>

#include "core/extension.h"
#include "core/http/geocoding_address.h"
#include "core/http/http_client.h"
#include "core/log.h"
#include "core/phone_session/phone_session.h"

namespace kestrava {

WatchEnvironment::WatchEnvironment(Values values) {
  if (values.logSink) previous_.logSink = setLogSink(std::move(*values.logSink));
  if (values.mainQueue) previous_.mainQueue = setMainQueue(std::move(*values.mainQueue));
  if (values.textLookup) previous_.textLookup = setTextLookup(std::move(*values.textLookup));
  if (values.session) {
    previous_.session = PhoneSession::setDefaultSession(std::move(*values.session));
  }
  if (values.delegate) {
    previous_.delegate = WKExtension::sharedExtension().setDelegate(std::move(*values.delegate));
  }
  if (values.geocodingAddress) {
    std::string before = geocodingBaseAddress();
    if (Status set = setGeocodingBaseAddress(std::move(*values.geocodingAddress)); set.ok()) {
      previous_.geocodingAddress = std::move(before);
    } else {
      logf("WatchEnvironment: {}", set.message());
    }
  }
  if (values.httpClient) {
    previous_.httpClient = setSharedHttpClient(std::move(*values.httpClient));
  }
}

WatchEnvironment::~WatchEnvironment() {
  // Each setter hands back the value it takes out; it is released here, at the end of its line.
  if (previous_.httpClient) setSharedHttpClient(std::move(*previous_.httpClient));
  // The address put back was in force before, so it passes the check again.
  if (previous_.geocodingAddress) {
    (void)setGeocodingBaseAddress(std::move(*previous_.geocodingAddress));
  }
  if (previous_.delegate) {
    WKExtension::sharedExtension().setDelegate(std::move(*previous_.delegate));
  }
  if (previous_.session) PhoneSession::setDefaultSession(std::move(*previous_.session));
  if (previous_.textLookup) setTextLookup(std::move(*previous_.textLookup));
  if (previous_.mainQueue) setMainQueue(std::move(*previous_.mainQueue));
  if (previous_.logSink) setLogSink(std::move(*previous_.logSink));
}

}  // namespace kestrava
