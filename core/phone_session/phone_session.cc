// The installed default session and error descriptions.
#include "core/phone_session/phone_session.h"

#include <fmt/format.h>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava {
namespace {

struct InstalledSession {
  Mutex mu;
  std::shared_ptr<PhoneSession> session GUARDED_BY(mu);
};
InstalledSession& installedSession() {
  static InstalledSession installed;
  return installed;
}

}  // namespace

std::string PhoneError::describe() const {
  return fmt::format("Error Domain=WCErrorDomain Code={} \"{}\"", code, message);
}

std::shared_ptr<PhoneSession> PhoneSession::defaultSession() {
  InstalledSession& installed = installedSession();
  MutexLock lock(installed.mu);
  return installed.session;
}

std::shared_ptr<PhoneSession> PhoneSession::setDefaultSession(
    std::shared_ptr<PhoneSession> session) {
  InstalledSession& installed = installedSession();
  MutexLock lock(installed.mu);
  std::swap(installed.session, session);
  return session;
}

}  // namespace kestrava
