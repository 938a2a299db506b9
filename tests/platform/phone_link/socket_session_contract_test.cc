// The phone session contract, run over the phone link's socket.
#include "tests/core/phone_session/phone_session_contract.h"
#include "tests/platform/phone_link/socket_link_fixture.h"

namespace kestrava::test_support {
namespace {

// The phone answering on its handler thread, and on its I/O thread.
using SocketHarnesses = ::testing::Types<phone_link::test_support::SocketHarness<false>,
                                         phone_link::test_support::SocketHarness<true>>;
INSTANTIATE_TYPED_TEST_SUITE_P(SocketLink, PhoneSessionContract, SocketHarnesses);

}  // namespace
}  // namespace kestrava::test_support
