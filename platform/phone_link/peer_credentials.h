// The same-user check each end of the phone link makes on the process at the other end.
#pragma once

#include <sys/types.h>

#include "core/status.h"

namespace kestrava::phone_link {

// checkPeerUser accepts a peer only when it runs as ownUid.
Status checkPeerUser(uid_t peerUid, uid_t ownUid);

// peerUidOf reads, through SO_PEERCRED, the user the process at the other end of the connected
// Unix socket fd ran as when the connection was made.
Result<uid_t> peerUidOf(int fd);

// verifyPeer reads the peer's user and checks it against ownUid.
Status verifyPeer(int fd, uid_t ownUid);

}  // namespace kestrava::phone_link
