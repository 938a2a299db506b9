// The stand-in on the in-process phone end: what the simulator runs by default.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "core/phone_session/in_process_session.h"
#include "core/readings.h"
#include "sim/stand_ins/phone_stand_in.h"
#include "tests/support/collector.h"
#include "tests/support/recording_session_delegate.h"

namespace kestrava::sim {
namespace {

using namespace std::chrono_literals;

TEST(InProcessPhone, TheStandInAnswersAndSendsThePageAfterTheReply) {
  auto data = loadPhoneDataSet(demoDataPath());
  ASSERT_TRUE(data.ok()) << data.message();
  const std::string total = std::to_string(data->segments.size());
  InProcessSession session(5s);
  PhoneStandIn phone(*session.phone(), std::move(data).value(), makeFixedWatchTexts({}));
  auto delegate = std::make_shared<test_support::RecordingSessionDelegate>();
  session.setDelegate(delegate);
  session.activateSession();
  session.flush();

  // Each reply with how many phone messages the watch had by then.
  test_support::Collector<std::pair<PlistDictionaryPtr, std::size_t>> replies;
  session.sendMessage(
      PlistDictionary::make({{"ServiceCall", "GetServiceOrders"}, {"PageIndex", "1"}}),
      [&](PlistDictionaryPtr r) {
        // The count is taken as the reply arrives. Taken after the flush, it could already include
        // the page and would say nothing about the order.
        replies.add({r, delegate->messages().size()});
      },
      [&](const PhoneError& e) { ADD_FAILURE() << e.describe(); });
  session.flush();
  ASSERT_TRUE(replies.eventuallyHolds(1));
  const PlistDictionaryPtr reply = replies.items().front().first;
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(replies.items().front().second, 0u) << "the reply reaches the watch before the page";
  const auto messages = delegate->messages();
  ASSERT_EQ(messages.size(), 1u);
  const auto orders = messages[0]->get("Orders").array();
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->size(), 20u);
  // TotalRecords is text and counts the whole data set, not the 20 orders of this page.
  EXPECT_TRUE(isText(orders->at(0).dictionary()->get("TotalRecords"), total));
}

}  // namespace
}  // namespace kestrava::sim
