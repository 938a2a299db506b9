// The installed default session and error descriptions.
#include "core/phone_session/phone_session.h"

#include <fmt/format.h>

#include "core/guarded_value.h"

namespace kestrava {
namespace {

// Keeps the process's one session in a function-local static, built on first use whatever the
// order of static initialisation; reading copies out the shared pointer, and installing swaps it
// in one step so the caller gets the previous session back.
GuardedValue<std::shared_ptr<PhoneSession>>& installedSession() {
  static GuardedValue<std::shared_ptr<PhoneSession>> installed;
  return installed;
}

}  // namespace

std::string PhoneError::describe() const {
  return fmt::format("Error Domain=WCErrorDomain Code={} \"{}\"", code, message);
}

std::shared_ptr<PhoneSession> PhoneSession::defaultSession() {
  return installedSession().get();
}

std::shared_ptr<PhoneSession> PhoneSession::setDefaultSession(
    std::shared_ptr<PhoneSession> session) {
  return installedSession().exchange(std::move(session));
}

}  // namespace kestrava
