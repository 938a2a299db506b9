// The installed default session and error descriptions.
#include "core/phone_session/phone_session.h"

#include <fmt/format.h>

#include <mutex>

namespace kestrava {
namespace {

std::mutex& sessionMutex() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<PhoneSession>& installedSession() {
  static std::shared_ptr<PhoneSession> session;
  return session;
}

}  // namespace

std::string PhoneError::describe() const {
  return fmt::format("Error Domain=WCErrorDomain Code={} \"{}\"", code, message);
}

std::shared_ptr<PhoneSession> PhoneSession::defaultSession() {
  std::lock_guard lock(sessionMutex());
  return installedSession();
}

std::shared_ptr<PhoneSession> PhoneSession::setDefaultSession(
    std::shared_ptr<PhoneSession> session) {
  std::lock_guard lock(sessionMutex());
  std::swap(installedSession(), session);
  return session;
}

}  // namespace kestrava
