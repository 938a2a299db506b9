// The stand-in on the in-process phone end: what the simulator runs by default.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/phone_session/in_process_session.h"
#include "core/readings.h"
#include "sim/stand_ins/phone_stand_in.h"

namespace kestrava::sim {
namespace {

using namespace std::chrono_literals;

// Keeps the messages the phone sends on its own, in order of arrival, and drops activation results
// and application contexts. It calls no reply handler. The mutex lets messages() be read from the
// reply handler or the test's thread while the session delivers.
class RecordingDelegate : public PhoneSessionDelegate {
 public:
  void sessionActivationDidCompleteWithStateError(PhoneSession&, ActivationState,
                                                  const std::optional<PhoneError>&) override {}
  void sessionDidReceiveMessageReplyHandler(PhoneSession&, PlistDictionaryPtr message,
                                            ReplyHandler) override {
    std::lock_guard lock(mu_);
    messages_.push_back(message);
  }
  void sessionDidReceiveApplicationContext(PhoneSession&, PlistDictionaryPtr) override {}
  std::vector<PlistDictionaryPtr> messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }

 private:
  std::mutex mu_;
  std::vector<PlistDictionaryPtr> messages_;
};

TEST(InProcessPhone, TheStandInAnswersAndSendsThePageAfterTheReply) {
  auto data = loadPhoneDataSet(demoDataPath());
  ASSERT_TRUE(data.ok()) << data.message();
  const std::string total = std::to_string(data->segments.size());
  InProcessSession session(5s);
  PhoneStandIn phone(*session.phone(), std::move(data).value(), makeFixedWatchTexts({}));
  auto delegate = std::make_shared<RecordingDelegate>();
  session.setDelegate(delegate);
  session.activateSession();
  session.flush();

  std::mutex mu;
  std::condition_variable done;
  PlistDictionaryPtr reply;
  // Starts at a value other than the expected 0, so a count that was never taken cannot pass for a
  // right one.
  std::size_t messagesAtReply = 99;
  session.sendMessage(
      PlistDictionary::make({{"ServiceCall", "GetServiceOrders"}, {"PageIndex", "1"}}),
      [&](PlistDictionaryPtr r) {
        std::lock_guard lock(mu);
        reply = r;
        // Counted inside the reply handler: a page delivered ahead of the reply would make this 1.
        messagesAtReply = delegate->messages().size();
        done.notify_all();
      },
      [&](const PhoneError& e) { ADD_FAILURE() << e.describe(); });
  session.flush();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(done.wait_for(lock, 5s, [&] { return reply != nullptr; }));
  }
  EXPECT_EQ(messagesAtReply, 0u) << "the reply reaches the watch before the page";
  const auto messages = delegate->messages();
  // The page has no wait of its own, so it has to be here once the flush and the wait for the
  // reply are over.
  ASSERT_EQ(messages.size(), 1u);
  const auto orders = messages[0]->get("Orders").array();
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->size(), 20u);
  // TotalRecords is the count of the whole data set as text, not the 20 orders of this page.
  EXPECT_TRUE(isText(orders->at(0).dictionary()->get("TotalRecords"), total));
}

}  // namespace
}  // namespace kestrava::sim
