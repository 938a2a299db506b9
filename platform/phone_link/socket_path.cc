// The socket's default place and the private-folder checks.
#include "platform/phone_link/socket_path.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrava::phone_link {

// Picks the socket's path and vets it before use: the length check comes before the path is copied
// into a socket address, and the folder check before bind or connect. The listening end may create
// the folder, the connecting end only checks it.
std::string defaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    return fmt::format("{}/kestrava/phone.sock", runtime);
  }
  return fmt::format("/tmp/kestrava-{}/phone.sock", geteuid());
}

std::string socketFolderOf(const std::string& socketPath) {
  const auto slash = socketPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/phone.sock" the slash is at 0, and the substr below would give an empty name.
  if (slash == 0) return "/";
  return socketPath.substr(0, slash);
}

Status checkPrivateFolder(const std::string& folder, uid_t ownerUid) {
  struct stat st {};
  // lstat examines a link itself, not its target, so a link fails the S_ISDIR test.
  if (lstat(folder.c_str(), &st) != 0) {
    return Status::error(
        fmt::format("the socket folder {} cannot be examined: {}", folder, std::strerror(errno)));
  }
  if (!S_ISDIR(st.st_mode)) {
    return Status::error(
        fmt::format("the socket folder {} is not a folder (or is a link)", folder));
  }
  if (st.st_uid != ownerUid) {
    return Status::error(fmt::format("the socket folder {} belongs to user {}, not to user {}",
                                     folder, st.st_uid, ownerUid));
  }
  // Mode 0750 leaves 050 under this mask and is refused; 0700 leaves 0.
  if ((st.st_mode & 077) != 0) {
    return Status::error(
        fmt::format("the socket folder {} has mode {:04o}; others may enter it (it must be 0700)",
                    folder, st.st_mode & 07777));
  }
  return Status::success();
}

Status preparePrivateFolder(const std::string& folder, uid_t ownerUid) {
  // EEXIST goes on to the check, since whatever holds the name may be a file, a link or another
  // user's folder.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Status::error(
        fmt::format("the socket folder {} cannot be created: {}", folder, std::strerror(errno)));
  }
  return checkPrivateFolder(folder, ownerUid);
}

Status checkSocketPathLength(const std::string& socketPath) {
  // Equal size is refused too, because the terminating null needs the last byte.
  if (socketPath.empty() || socketPath.size() >= sizeof(sockaddr_un::sun_path)) {
    return Status::error(fmt::format("the socket path \"{}\" is empty or longer than {} bytes",
                                     socketPath, sizeof(sockaddr_un::sun_path) - 1));
  }
  return Status::success();
}

}  // namespace kestrava::phone_link
