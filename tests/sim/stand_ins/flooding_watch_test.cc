// kestrava-phone's stand-in on the phone link under a watch that floods it while the link delays
// every answer by a minute: what it holds stays within the link's bounds, the requests past them
// fail at once, and everything held goes within a second of the watch leaving.
#include <gtest/gtest.h>

#include <chrono>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "core/testing/manual_main_queue.h"
#include "platform/phone_link/socket_phone_peer.h"
#include "sim/stand_ins/delayed_answers.h"
#include "sim/stand_ins/phone_stand_in.h"
#include "tests/platform/phone_link/raw_peer.h"
#include "tests/platform/phone_link/socket_link_fixture.h"
#include "tests/support/collector.h"

namespace kestrava::sim {
namespace {

using namespace std::chrono_literals;
using phone_link::ErrorEnvelope;
using phone_link::HelloEnvelope;
using phone_link::MessageEnvelope;

using test_support::eventually;

TEST(FloodingWatch, UnderAMinutesDelayHoldsNoMoreThanTheBoundAndLetsGoWhenItLeaves) {
  ScopedLogCapture log;
  phone_link::test_support::TempFolder folder;
  phone_link::SocketPeerOptions options{folder.socketPath(), 5s, {}};
  options.answerOnIoThread = true;  // as kestrava-phone runs it
  auto peer = phone_link::SocketPhonePeer::listen(options);
  ASSERT_TRUE(peer.ok()) << peer.message();
  auto data =
      parsePhoneDataSet(R"({"EmployeeObj": {}, "SettingsObj": {}, "segments": []})", "empty.json");
  ASSERT_TRUE(data.ok()) << data.message();
  // The delays wait on a clock that never moves: only the watch's leaving lets them go.
  PhoneStandIn phone(*peer.value(), std::move(data).value(), makeFixedWatchTexts({}),
                     std::make_shared<ManualMainQueue>());
  phone.setLinkConditions(parseLinkConditions("delay=60000").value());

  phone_link::test_support::RawPeer watch;
  ASSERT_TRUE(watch.connectTo(folder.socketPath()));
  ASSERT_TRUE(watch.readEnvelope());
  watch.sendEnvelope(HelloEnvelope{"watch", 1});
  const std::string padding(2048, 'x');
  const int beyond = 200;
  const int flood = static_cast<int>(DelayedAnswers::kMaxAnswers) + beyond;
  for (int n = 1; n <= flood; ++n) {
    watch.sendEnvelope(MessageEnvelope{
        n, true, PlistDictionary::make({{"MenuAction", "ClockIn"}, {"padding", padding}})});
  }
  // The requests past the bound fail at once, with the link's error and why.
  for (int refused = 0; refused < beyond; ++refused) {
    auto envelope = watch.readEnvelope();
    ASSERT_TRUE(envelope && std::holds_alternative<ErrorEnvelope>(*envelope))
        << "refusal " << refused << " did not come";
    const auto& error = std::get<ErrorEnvelope>(*envelope);
    EXPECT_EQ(error.id, static_cast<std::int64_t>(DelayedAnswers::kMaxAnswers) + 1 + refused);
    EXPECT_EQ(error.code, PhoneError::kCodeDeliveryFailed);
    EXPECT_NE(error.message.find("as many delayed answers as it keeps"), std::string::npos)
        << error.message;
  }
  EXPECT_EQ(phone.delayedAnswers(), DelayedAnswers::kMaxAnswers);
  EXPECT_LE(phone.delayedBytes(), DelayedAnswers::kMaxBytes);
  EXPECT_FALSE(phone.status().clockedIn) << "a delayed or refused request reached the phone";

  watch.hangUp();
  EXPECT_TRUE(
      eventually([&] { return phone.delayedAnswers() == 0 && phone.delayedBytes() == 0; }, 1s))
      << phone.delayedAnswers() << " answers still held a second after the watch left";
  EXPECT_TRUE(
      eventually([&] { return log.sink().contains("the watch left; dropped the 1000"); }, 1s));
}

}  // namespace
}  // namespace kestrava::sim
