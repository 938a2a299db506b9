// The phone stand-in answering requests from several threads while the operator acts at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sim/stand_ins/phone_stand_in.h"
#include "tests/sim/stand_ins/fake_phone_peer.h"
#include "tests/sim/stand_ins/plist_json.h"

namespace kestrava::sim {
namespace {

using testing::dictFromJson;
using testing::FakePhonePeer;

// Puts one PhoneStandIn under load from four watch threads and one operator thread, then checks
// that no request went unanswered and that at most one segment runs. The data set is built here
// with 30 segments, numbered 100 to 129, of which the first is already started. Requests aim at
// those same numbers, so the threads compete for the same records. The results are read after all
// threads have joined.
PhoneDataSet dataSet() {
  std::string segments;
  for (int i = 0; i < 30; ++i) {
    if (i) segments += ",";
    // The Action value is spliced so that its text can close the string and add a key. For i = 0
    // the record ends with "Action": "Started", "IsSegmentStarted": "true"; for the others it ends
    // with "Action": "Accepted".
    segments += R"({"record": {"ServiceOrderNo": ")" + std::to_string(100 + i) +
                R"(", "ServiceOrderSegmentNo": "1", "Action": ")" +
                (i == 0 ? "Started\", \"IsSegmentStarted\": \"true\"" : "Accepted\"") + "}}";
  }
  auto result = parsePhoneDataSet(
      R"({"EmployeeObj": {"EmployeeNo": "E1", "IsClockedIn": "true"},
          "SettingsObj": {"CanActivateSegment": "1"}, "segments": [)" +
          segments + "]}",
      "threads.json");
  // An ASSERT macro returns without a value and so cannot be used in a function that returns a
  // data set.
  EXPECT_TRUE(result.ok()) << result.message();
  return std::move(result).value();
}

// The remainder keeps the number inside the data set: i = 31 gives order 101.
std::string segmentRequest(const char* key, int i) {
  return std::string(R"({")") + key + R"(": {"ServiceOrderNo": ")" + std::to_string(100 + i % 30) +
         R"(", "ServiceOrderSegmentNo": "1"}})";
}

TEST(PhoneStandInConcurrency, AnswersEveryRequestOnceWhileTheOperatorActs) {
  FakePhonePeer peer;
  PhoneStandIn phone(peer, dataSet(), makeFixedWatchTexts({}));
  std::atomic<int> unanswered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop variable changes while the thread runs; the rest is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        std::string request;
        // Adding t shifts the threads against each other: at i = 0 they send cases 0, 1, 2 and 3,
        // so different kinds of request overlap.
        switch ((i + t) % 8) {
          case 0:
            request = R"({"GetConfig": "getdata"})";
            break;
          case 1:
            request = R"({"MenuAction": "GetStartedTask"})";
            break;
          case 2:
            request = R"({"ServiceCall": "GetServiceOrders", "PageIndex": "2"})";
            break;
          case 3:
            request = segmentRequest("StartSegment", i);
            break;
          case 4:
            request = segmentRequest("EndSegment", i);
            break;
          case 5:
            request = R"({"SegmentTaskAction": "StartSegment", "SODict": {"ServiceOrderNo": ")" +
                      std::to_string(100 + i % 30) + R"(", "ServiceOrderSegmentNo": "1"}})";
            break;
          case 6:
            request = R"({"MenuAction": "StartMealYes"})";
            break;
          default:
            request = R"({"MenuAction": "EndMealStartTask"})";
            break;
        }
        // Each thread sends 150 requests, 600 together. A null reply is counted in the atomic and
        // judged once, after the join.
        if (!peer.request(dictFromJson(request))) ++unanswered;
      }
    });
  }
  // The periods differ, so the operator's switches meet in changing combinations: the internet is
  // off in every fifth step, the phone unreachable in every seventh, and a login goes out in every
  // tenth.
  threads.emplace_back([&] {
    for (int i = 0; i < 100; ++i) {
      phone.setInternetAvailable(i % 5 != 0);
      phone.setReachable(i % 7 != 0);
      if (i % 10 == 0) phone.sendLogin();
      (void)phone.pushAllocationPayload("105", "1");
      (void)phone.status();
      (void)phone.segments();
    }
    phone.setInternetAvailable(true);
  });
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(unanswered.load(), 0);
  int running = 0;
  // Zero is a valid end too, since the last request to take effect may have stopped a segment or
  // started a meal.
  for (const auto& segment : phone.segments()) running += segment.running ? 1 : 0;
  EXPECT_LE(running, 1) << "the phone never lets two segments run at once";
}

}  // namespace
}  // namespace kestrava::sim
