// SO_PEERCRED and the same-user rule.
#include "platform/phone_link/peer_credentials.h"

#include <fmt/format.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace kestrava::phone_link {

// Decides whether the process at the other end of a connected Unix socket is accepted: the kernel
// reports its user id, and one that differs from the expected id, even 0, becomes an error naming
// both.
Status checkPeerUser(uid_t peerUid, uid_t ownUid) {
  if (peerUid != ownUid) {
    return Status::error(
        fmt::format("the peer runs as user {}, not as user {}; it is refused", peerUid, ownUid));
  }
  return Status::success();
}

Result<uid_t> peerUidOf(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof(credentials)) {
    return Status::error(
        fmt::format("the peer's user cannot be read (SO_PEERCRED): {}", std::strerror(errno)));
  }
  return credentials.uid;
}

Status verifyPeer(int fd, uid_t ownUid) {
  auto uid = peerUidOf(fd);
  // A failed read ends the check here, so a peer whose user is unknown is refused.
  if (!uid.ok()) return uid.status();
  return checkPeerUser(uid.value(), ownUid);
}

}  // namespace kestrava::phone_link
