// The socket's place: its folder made private and checked, the socket for the user alone, a live
// phone never displaced, and the default path.
#include "platform/phone_link/socket_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "platform/phone_link/socket_phone_peer.h"
#include "platform/phone_link/socket_phone_session.h"
#include "tests/platform/phone_link/raw_peer.h"
#include "tests/platform/phone_link/socket_link_fixture.h"

namespace kestrava::phone_link {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::RawPeer;
using test_support::TempFolder;

// Starts phones with SocketPhonePeer::listen on paths in temporary folders and checks what happens
// to the folder, the socket file and whatever was there before. Modes, links and leftover sockets
// are made for real with chmod, symlink and RawPeer, then read back with lstat. Where a test looks
// at why something was refused, it searches the message or the log for a telling phrase. The last
// test needs no socket: it changes XDG_RUNTIME_DIR for the whole process and puts it back.
TEST(SocketFolder, IsCreatedPrivateAndTheSocketIsForTheUserAlone) {
  TempFolder parent;
  const std::string socketPath = parent.path() + "/made/phone.sock";
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{socketPath, 5s, {}});
  ASSERT_TRUE(phone.ok()) << phone.message();
  struct stat folder {
  }, socket{};
  ASSERT_EQ(lstat((parent.path() + "/made").c_str(), &folder), 0);
  // The mask 07777 also takes in the setuid, setgid and sticky bits, so the folder's mode has to
  // be 0700 and nothing more.
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(socketPath.c_str(), &socket), 0);
  EXPECT_TRUE(S_ISSOCK(socket.st_mode));
  EXPECT_EQ(socket.st_mode & 0777, 0600u);
  phone.value().reset();
  EXPECT_NE(lstat(socketPath.c_str(), &socket), 0) << "the socket file stays after the phone ends";
}

TEST(SocketFolder, AFolderOthersMayEnterIsRefusedAndLeftAsItIs) {
  TempFolder parent;
  const std::string open = parent.path() + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // The umask can take bits away from the mode given to mkdir but not from chmod's, so this makes
  // the folder exactly 0755.
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{open + "/phone.sock", 5s, {}});
  ASSERT_FALSE(phone.ok());
  EXPECT_NE(phone.message().find("0755"), std::string::npos) << phone.message();
  struct stat st {};
  ASSERT_EQ(lstat(open.c_str(), &st), 0);
  // Still 0755: listen refuses the folder and does not tighten it.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(SocketFolder, AFolderOfAnotherOwnerOrALinkIsRefused) {
  TempFolder parent;
  EXPECT_TRUE(checkPrivateFolder(parent.path(), geteuid()).ok());
  // Asking for a user id one higher makes the folder look foreign, so the test needs no right to
  // change owners.
  auto otherOwner = checkPrivateFolder(parent.path(), geteuid() + 1);
  ASSERT_FALSE(otherOwner.ok());
  EXPECT_NE(otherOwner.message().find("belongs to user"), std::string::npos);
  const std::string link = parent.path() + "/link";
  // The link leads to the folder that passed above, so only its being a link can get it refused.
  ASSERT_EQ(symlink(parent.path().c_str(), link.c_str()), 0);
  EXPECT_FALSE(checkPrivateFolder(link, geteuid()).ok());
  // Two levels are missing here, while the first test has one missing folder created.
  EXPECT_FALSE(preparePrivateFolder(parent.path() + "/missing/deeper", geteuid()).ok());
}

TEST(SocketFolder, AWatchDoesNotConnectThroughAFolderOthersMayEnter) {
  ScopedLogCapture log;
  TempFolder folder;
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_TRUE(phone.ok());
  // 0711 lets others pass through the folder without listing it, and that is enough for a refusal.
  // The phone already listens, so only the watch's own check meets this mode.
  ASSERT_EQ(chmod(folder.path().c_str(), 0711), 0);
  SocketPhoneSession session(test_support::fastOptions(folder.socketPath(), 60s));
  session.activateSession();
  EXPECT_TRUE(eventually([&] { return log.sink().contains("others may enter it"); }));
  EXPECT_FALSE(session.isReachable());
  // The session keeps trying, so mending the mode is enough; nothing activates it again.
  ASSERT_EQ(chmod(folder.path().c_str(), 0700), 0);
  EXPECT_TRUE(eventually([&] { return session.isReachable(); }));
}

TEST(SocketFolder, ALivePhoneIsNotDisplacedAndAStaleSocketIsReplaced) {
  TempFolder folder;
  auto first = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_TRUE(first.ok());
  auto second = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.message().find("already listening"), std::string::npos);

  first.value().reset();
  {
    RawPeer stale;  // leaves its socket file behind
    // Closing a Unix socket does not remove its file, so after this block the path exists and
    // nobody listens there.
    ASSERT_TRUE(stale.listenAt(folder.socketPath()));
  }
  auto third = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  EXPECT_TRUE(third.ok()) << third.message();
}

TEST(SocketFolder, AFileInTheSocketsPlaceIsLeftAlone) {
  TempFolder folder;
  { std::ofstream(folder.socketPath()) << "notes"; }
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_FALSE(phone.ok());
  EXPECT_NE(phone.message().find("not a socket"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.socketPath()));
}

TEST(SocketPath, DefaultsToTheRuntimeFolderOrAPerUserFolderInTmp) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied at once, since a later setenv may invalidate the pointer getenv returned.
  const std::string previous = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(defaultSocketPath(), "/run/user/1000/kestrava/phone.sock");
  setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_EQ(defaultSocketPath(), "/tmp/kestrava-" + std::to_string(geteuid()) + "/phone.sock");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(defaultSocketPath(), "/tmp/kestrava-" + std::to_string(geteuid()) + "/phone.sock");
  // If the variable was not set before, the unsetenv above has already restored that state.
  if (saved) setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  EXPECT_EQ(socketFolderOf("/tmp/kestrava-0/phone.sock"), "/tmp/kestrava-0");
  // 200 characters are more than sun_path holds (108 bytes on Linux).
  EXPECT_FALSE(checkSocketPathLength(std::string(200, 'x')).ok());
}

}  // namespace
}  // namespace kestrava::phone_link
