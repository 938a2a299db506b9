// The link's ends accept a peer of the same user alone: the check, the user read from a
// connected socket, and each end refusing the other's peer.
#include "platform/phone_link/peer_credentials.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "platform/phone_link/link_io.h"
#include "platform/phone_link/socket_phone_peer.h"
#include "platform/phone_link/socket_phone_session.h"
#include "tests/platform/phone_link/socket_link_fixture.h"

namespace kestrava::phone_link {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::TempFolder;

TEST(PeerUser, OnlyTheSameUserIsAccepted) {
  // The peer's user comes first and the accepted one second, as the message naming user 1001 below
  // shows.
  EXPECT_TRUE(checkPeerUser(1000, 1000).ok());
  auto other = checkPeerUser(1001, 1000);
  ASSERT_FALSE(other.ok());
  EXPECT_NE(other.message().find("user 1001"), std::string::npos);
  EXPECT_FALSE(checkPeerUser(0, 1000).ok()) << "not even the superuser";
}

TEST(PeerUser, IsReadFromTheConnectedSocket) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The owners close both descriptors even when an ASSERT leaves the test early.
  UniqueFd a(fds[0]), b(fds[1]);
  auto uid = peerUidOf(a.get());
  ASSERT_TRUE(uid.ok()) << uid.message();
  // This process made both ends of the pair, so the peer's user is its own effective user.
  EXPECT_EQ(uid.value(), geteuid());
  EXPECT_TRUE(verifyPeer(a.get(), geteuid()).ok());
  EXPECT_FALSE(verifyPeer(a.get(), geteuid() + 1).ok());
}

TEST(PeerUser, APhoneRefusesAWatchOfAnotherUser) {
  ScopedLogCapture log;
  TempFolder folder;
  // Expecting the next user id makes this process's own watch a stranger, so the test needs no
  // second account.
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, geteuid() + 1});
  ASSERT_TRUE(phone.ok());
  SocketPhoneSession session(test_support::fastOptions(folder.socketPath(), 60s));
  session.activateSession();
  // The refusal is awaited first, because both states below are also false before any connection
  // has been tried.
  EXPECT_TRUE(eventually([&] { return log.sink().contains("refused a connection"); }));
  EXPECT_FALSE(session.isReachable());
  EXPECT_FALSE(phone.value()->isWatchConnected());
}

TEST(PeerUser, AWatchRefusesAPhoneOfAnotherUser) {
  ScopedLogCapture log;
  TempFolder folder;
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_TRUE(phone.ok());
  auto options = test_support::fastOptions(folder.socketPath(), 60s);
  // Here the mismatch sits on the watch's side, while the phone is given no particular user to
  // expect.
  options.peerUid = geteuid() + 1;
  SocketPhoneSession session(options);
  session.activateSession();
  EXPECT_TRUE(eventually([&] { return log.sink().contains("is refused"); }));
  // The watch's next attempt comes after it has done with the phone it refused.
  EXPECT_TRUE(eventually([&] { return session.stats().attempts >= 2; }));
  EXPECT_FALSE(session.isReachable());
  EXPECT_FALSE(phone.value()->isWatchConnected());
}

}  // namespace
}  // namespace kestrava::phone_link
