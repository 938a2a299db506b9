// Where the phone link's socket lives, and the checks that keep it private to the user: a folder
// only the user can enter, holding a socket only the user can open.
#pragma once

#include <sys/types.h>

#include <string>

#include "core/status.h"

namespace kestrava::phone_link {

// defaultSocketPath is $XDG_RUNTIME_DIR/kestrava/phone.sock when XDG_RUNTIME_DIR names an
// absolute folder, otherwise /tmp/kestrava-<uid>/phone.sock.
std::string defaultSocketPath();

// socketFolderOf is the folder part of a socket path ("." for a bare name).
std::string socketFolderOf(const std::string& socketPath);

// checkPrivateFolder accepts folder when it is a real folder (not a link) owned by ownerUid
// that no one else may enter, read or write (no group or other permission bits).
Status checkPrivateFolder(const std::string& folder, uid_t ownerUid);

// preparePrivateFolder creates folder with mode 0700 when it is missing (its parent must
// exist), then checks it as checkPrivateFolder does. An existing folder is never loosened or
// tightened: one with wider permissions or another owner is refused.
Status preparePrivateFolder(const std::string& folder, uid_t ownerUid);

// checkSocketPathLength refuses a path too long for a Unix socket address.
Status checkSocketPathLength(const std::string& socketPath);

}  // namespace kestrava::phone_link
