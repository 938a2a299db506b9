// Interoperability of the phone link: a phone written with Python's plistlib (python_peer.py)
// and the C++ watch session exchange every kind of value.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "core/plist_value.h"
#include "platform/phone_link/socket_phone_session.h"
#include "tests/platform/phone_link/socket_link_fixture.h"
#include "tests/support/recording_session_delegate.h"

// POSIX leaves it to the program to declare environ. It is handed to the spawned interpreter as
// its environment.
extern char** environ;

namespace kestrava::phone_link {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMicros = 1'000'000;
// 2001-01-01 UTC lies 11323 days of 86400 seconds after 1970-01-01.
constexpr std::int64_t k2001 = 978307200LL * kMicros;

PlistDate utc(int year, int month, int day, int hour, int minute, int second, int micros) {
  // Days from 1970-01-01 to the civil date (proleptic Gregorian), after H. Hinnant.
  const int y = year - (month <= 2);
  // An era is 400 years. Subtracting 399 from a negative year makes the division round down: year
  // -1 gives era -1, where plain division would give 0.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Months count from March, so that a leap day falls at the end of the year. For 11 June, (153 *
  // 3 + 2) / 5 is 92, the days of March to May, and adding 11 - 1 gives 102.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2024-06-11 the era is 5 and doe is 8868, so days is 730485 + 8868 - 719468 = 19885.
  const std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
  return PlistDate{((days * 24 + hour) * 60 + minute) * 60 * kMicros + second * kMicros + micros};
}

// What python_peer.py sends (its SENT).
PlistDictionaryPtr whatPythonSends() {
  // The values sit at the edges of their kinds: both ends of the 64-bit integers, and dates from
  // exactly 2^31 seconds before 2001 to one microsecond short of 2^31 seconds after it.
  return PlistDictionary::make({
      {"text", "Réparé \xf0\x9f\x98\x80"},
      {"empty", ""},
      {"count", 42},
      {"negative", -5},
      {"smallest", std::numeric_limits<std::int64_t>::min()},
      {"largest", std::numeric_limits<std::int64_t>::max()},
      {"ratio", 0.1},
      {"negativeReal", -3600.5},
      {"yes", true},
      {"no", false},
      {"justBefore2001", PlistDate{k2001 - kMicros / 2}},
      {"withMicros", utc(2024, 6, 11, 8, 30, 0, 123456)},
      {"firstWireDate", utc(1932, 12, 13, 20, 45, 52, 0)},
      {"lastWireDate", utc(2069, 1, 19, 3, 14, 7, 999999)},
      {"bytes", PlistData{{0x00, 0x01, 0xFF}}},
      {"list", PlistArray::make({PlistValue(1), PlistValue("two"), PlistValue(3.0),
                                 PlistValue(PlistArray::make({PlistValue(false)})),
                                 PlistValue(PlistDictionary::make())})},
      {"record",
       PlistDictionary::make({{"WorksiteAddress", PlistDictionary::make({{"City", "Lyon"}})},
                              {"TotalRecords", "45"}})},
  });
}

// What python_peer.py expects the watch to send (its EXPECTED).
PlistDictionaryPtr whatPythonExpects() {
  // Look-alikes are kept apart here: PageIndex is a string of digits, flag a boolean, and n an
  // integer zero. The value of big does not fit in 32 bits.
  return PlistDictionary::make({
      {"MenuAction", "ClockIn"},
      {"PageIndex", "12"},
      {"minusOne", -1},
      {"big", std::int64_t{1} << 40},
      {"half", 0.5},
      {"flag", true},
      {"stamp", PlistDate{k2001 - 1'750'000}},
      {"blob", PlistData{{0x10, 0x00, 0x20}}},
      {"nested",
       PlistDictionary::make({{"Orders", PlistArray::make({PlistValue(PlistDictionary::make(
                                             {{"Action", "Started"}, {"n", 0}}))})},
                              {"none", PlistArray::make()}})},
  });
}

// PythonPhone runs python_peer.py for the length of a test.
class PythonPhone {
 public:
  explicit PythonPhone(const std::string& socketPath) {
    std::string program = "python3";
    std::string script = KESTRAVA_PYTHON_PEER;
    std::string path = socketPath;
    // The argument list needs writable character pointers, hence the local strings, and must end
    // with a null pointer.
    char* argv[] = {program.data(), script.data(), path.data(), nullptr};
    // posix_spawnp returns an error number instead of setting errno. A pid of -1 marks that there
    // is no process to signal or reap.
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~PythonPhone() {
    // exitCode first gives the process up to five seconds to end by itself, and sets pid_ to -1
    // once it has reaped it. That is why pid_ is tested again below: a reaped pid may already
    // belong to another process.
    if (pid_ > 0 && !exitCode()) kill(pid_, SIGKILL);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  // exitCode waits a little for the process to end by itself.
  std::optional<int> exitCode(std::chrono::milliseconds wait = 5s) {
    // A process can be reaped only once, so its status is kept for later calls.
    if (status_) return status_;
    kestrava::test_support::eventually(
        [&] {
          int status = 0;
          // With WNOHANG the call returns 0 while the process still runs, and the polling goes on.
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          // An end by signal has no exit status and is reported as 128, so it cannot pass for a 0.
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
          pid_ = -1;
          return true;
        },
        wait, 10ms);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

TEST(PhoneLinkInterop, APlistlibPhoneAndTheWatchExchangeEveryKindUnchanged) {
  test_support::TempFolder folder;
  PythonPhone python(folder.socketPath());
  ASSERT_TRUE(python.started()) << "python3 could not be started";

  auto recorder = std::make_shared<kestrava::test_support::RecordingSessionDelegate>();
  auto session =
      std::make_shared<SocketPhoneSession>(test_support::fastOptions(folder.socketPath(), 20s));
  // Set before activation, so that nothing the phone sends on connecting can arrive without a
  // recorder.
  session->setDelegate(recorder);
  session->activateSession();

  ASSERT_TRUE(recorder->waitUntil([](const auto& c) { return c.messages >= 1 && c.contexts >= 1; }))
      << "no message and context from the Python phone";
  const PlistDictionaryPtr message = recorder->messages().at(0);
  const PlistDictionaryPtr context = recorder->contexts().at(0);
  EXPECT_TRUE(*message == *whatPythonSends())
      << "got " << describe(message) << "\nexpected " << describe(whatPythonSends());
  EXPECT_TRUE(context->get("GetStartedTask").isArray());
  EXPECT_EQ(context->get("at"), PlistValue(utc(2024, 6, 11, 8, 30, 0, 123456)));

  const auto answer = recorder->request(*session, whatPythonExpects());
  ASSERT_TRUE(answer.reply) << answer.describe();
  const PlistDictionaryPtr reply = *answer.reply;
  // Python compares what it received with its own expectation and lists the differences, so an
  // empty list is success. The echo then checks the way back.
  const auto problems = reply->get("problems").array();
  ASSERT_TRUE(problems);
  for (const PlistValue& problem : problems->items())
    ADD_FAILURE() << "Python saw " << describe(problem);
  const auto echo = reply->get("echo").dictionary();
  ASSERT_TRUE(echo);
  EXPECT_TRUE(*echo == *whatPythonExpects()) << "the echo came back as " << describe(echo);

  const auto refusal = recorder->request(*session, PlistDictionary::make({{"Fail", true}}));
  EXPECT_FALSE(refusal.reply);
  ASSERT_TRUE(refusal.error) << refusal.describe();
  EXPECT_EQ(refusal.error->code, 7014);
  EXPECT_EQ(refusal.error->message, "python says no");

  session.reset();
  // An empty result, from a process still running after the wait, also differs from 0 and fails
  // here.
  EXPECT_EQ(python.exitCode(), 0) << "the Python phone did not end cleanly";
}

}  // namespace
}  // namespace kestrava::phone_link
