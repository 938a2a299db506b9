// Tests of the phone link's two ends beyond the session contract: bad frames from the phone,
// the phone restarting, held and queued requests, and values that cannot cross. The peer's user
// and the socket's folder have tests of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/mutex.h"
#include "core/readings.h"
#include "core/testing/capturing_log_sink.h"
#include "platform/phone_link/socket_phone_peer.h"
#include "platform/phone_link/socket_phone_session.h"
#include "tests/platform/phone_link/raw_bplist.h"
#include "tests/platform/phone_link/raw_peer.h"
#include "tests/platform/phone_link/socket_link_fixture.h"
#include "tests/support/recording_session_delegate.h"

namespace kestrava::phone_link {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::RawPeer;
using test_support::TempFolder;
using Bytes = std::vector<std::uint8_t>;

// Watch records what the session hands the watch: the delegate's calls and each request's
// answers. It stands for the watch's state: a bad frame must leave it as it was.
using Watch = kestrava::test_support::RecordingSessionDelegate;

using kestrava::test_support::Collector;

// Runs the two ends of the phone link over real Unix sockets, some tests with a RawPeer at one end
// to control the bytes, others with SocketPhoneSession and SocketPhonePeer facing each other. On
// each connection both sides send a hello, and then messages, replies, errors and contexts follow
// as property lists behind a four-byte length. The ends work on threads of their own, so tests
// wait with eventually, or for a later frame or answer that shows what came before it is done.
// payloadOf builds payloads no Envelope could hold, and gives empty bytes when encoding fails.
Bytes payloadOf(std::initializer_list<std::pair<std::string, PlistValue>> fields) {
  auto bytes = encodePlist(PlistValue(PlistDictionary::make(fields)));
  return bytes.ok() ? bytes.value() : Bytes{};
}

// Puts the payload's length in front of it as four bytes, highest first: the five bytes of "hello"
// get 0, 0, 0, 5. Nothing is checked, so a payload that is no property list is framed as well, and
// an empty one becomes four zero bytes, which is a complete frame with nothing in it.
Bytes frameOf(const Bytes& payload) {
  Bytes frame = {static_cast<std::uint8_t>(payload.size() >> 24),
                 static_cast<std::uint8_t>(payload.size() >> 16),
                 static_cast<std::uint8_t>(payload.size() >> 8),
                 static_cast<std::uint8_t>(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

// Values the property-list library would read as something else than what was sent, each as
// the encoded object under "v" in a message's body, and what the refusal names.
struct ChangedValue {
  // Becomes part of a test's name, so it must be unique in the list and hold only letters, digits
  // and underscores.
  std::string name;
  Bytes value;
  // Searched for as a part of the log, so it has to match the wording of the decoder's refusal.
  std::string why;
};

// GoogleTest finds this by argument type when it prints a parameter; without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const ChangedValue& c, std::ostream* os) {
  *os << c.name;
}

// The order counts: the table of bad frames below picks entries by index, 0 to 4, while
// ChangedValueFromTheWatch runs through the whole list. An entry put in the middle would shift the
// later ones under the wrong names there, so add new ones at the end.
std::vector<ChangedValue> valuesThatWouldChange() {
  return {
      {"AsciiStringWithNul", {0x59, 'C', 'l', 'o', 'c', 'k', 0, ' ', 'i', 'n'}, "NUL"},
      {"TwoToThe63", {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}, "64 signed bits"},
      {"LoneSurrogate", {0x62, 0, 'a', 0xD8, 0x3D}, "lone UTF-16 surrogate"},
      {"Set", {0xC0}, "a set"},
      // 1.2e12 seconds after 2001: the year 40 000.
      {"FarDate", {0x33, 0x42, 0x71, 0x76, 0x59, 0x2E, 0x00, 0x00, 0x00}, "outside"},
  };
}

// ---- the watch end against a hand-driven phone ----

// LinkedToRawPhone: a session connected and greeted by a RawPeer playing the phone, with one
// request of the watch waiting for its answer.
class LinkedToRawPhone : public testing::Test {
 protected:
  // The phone listens before the session is activated, so the first attempt to connect can
  // succeed, and the delegate is set before any frame can arrive. The reply timeout of 60 seconds
  // is far longer than these tests should take, so an error the waiting request gets comes from
  // what the phone did and not from the clock.
  void SetUp() override {
    ASSERT_TRUE(phone_.listenAt(folder_.socketPath()));
    session_ =
        std::make_shared<SocketPhoneSession>(test_support::fastOptions(folder_.socketPath(), 60s));
    session_->setDelegate(watch_);
    session_->activateSession();
    greet();
    waiting_ = watch_->send(*session_, PlistDictionary::make({{"GetConfig", "getdata"}}));
    // Reading the request here proves that it left the watch, and takes it off the stream before
    // the test itself begins.
    auto request = phone_.readEnvelope();
    ASSERT_TRUE(request && std::holds_alternative<MessageEnvelope>(*request));
    // The session picks the id, and an answer must carry it to be matched. The table rows that
    // answer with a literal 1 count on the first request of a new session having id 1.
    waitingId_ = std::get<MessageEnvelope>(*request).id;
  }

  // Plays the phone's half of the greeting: accept, read the watch's hello, answer with the
  // phone's. Tests call it again after a connection has ended, and it then takes the session's
  // next attempt, since the listener stays open. A failed ASSERT leaves only this function, not
  // the test that called it.
  void greet() {
    ASSERT_TRUE(phone_.acceptOne());
    auto hello = phone_.readEnvelope();
    ASSERT_TRUE(hello && std::holds_alternative<HelloEnvelope>(*hello));
    EXPECT_EQ(std::get<HelloEnvelope>(*hello).role, "watch");
    phone_.sendEnvelope(HelloEnvelope{"phone", 1});
    // Sending the hello is not enough: the session counts as reachable only once its own thread
    // has read it.
    ASSERT_TRUE(eventually([&] { return session_->isReachable(); }));
  }

  // Members are destroyed from the last to the first, so the session ends while the delegate, the
  // raw phone, the folder and the log capture still exist. Keep session_ below them.
  ScopedLogCapture log_;
  TempFolder folder_;
  RawPeer phone_;
  std::shared_ptr<Watch> watch_ = std::make_shared<Watch>();
  std::shared_ptr<SocketPhoneSession> session_;
  int waiting_ = 0;
  std::int64_t waitingId_ = 0;
};

// What the watch can do depends on how much of the frame it could still make out. With an
// impossible length it cannot tell where the next frame starts; with a bad payload it loses that
// frame only; and a reply or error whose id is readable can still be tied to its request.
enum class Then {
  kSkipped,         // the stream is still in step: the frame is dropped, the link stays
  kClosedByWatch,   // out of step: the watch closes the connection
  kRequestRefused,  // the frame answers the waiting request, unreadably: it fails at once
};

struct BadFrameCase {
  std::string name;
  Bytes bytes;
  Then then;
  // A part of the log line that must appear, not the whole line.
  std::string logged;
};

// Each row runs the fixture's SetUp anew, so it starts with a fresh session, a fresh connection
// and one request waiting.
class BadFrameFromThePhone : public LinkedToRawPhone,
                             public testing::WithParamInterface<BadFrameCase> {};

// Sends the row's bytes and follows the waiting request to its one answer, by the way the row
// names. The checks after the switch hold for all three ways: the reason is logged, the delegate
// saw no message and no context, and the request was not answered twice.
TEST_P(BadFrameFromThePhone, IsLoggedAndLeavesTheWatchAsItWas) {
  const BadFrameCase& param = GetParam();
  phone_.sendBytes(param.bytes);

  switch (param.then) {
    case Then::kSkipped: {
      // Still in step: the real answer that follows gets through.
      phone_.sendEnvelope(ReplyEnvelope{waitingId_, PlistDictionary::make({{"ok", true}})});
      // Had the watch lost its place in the stream, it could not have found this reply, and the
      // wait would end without an outcome.
      auto outcome = watch_->waitForAnswer(waiting_);
      ASSERT_TRUE(outcome);
      ASSERT_TRUE(outcome->reply) << outcome->error->describe();
      EXPECT_TRUE(session_->isReachable());
      break;
    }
    case Then::kClosedByWatch: {
      // Reads until the end of the stream, so it succeeds only when the watch itself closes; the
      // raw phone keeps its side open.
      EXPECT_TRUE(phone_.waitForClose()) << "the watch kept a stream that is out of step";
      auto outcome = watch_->waitForAnswer(waiting_);
      ASSERT_TRUE(outcome && outcome->error);
      // The request fails with the connection and does not wait for a later one.
      EXPECT_EQ(outcome->error->code, PhoneError::kCodeNotReachable);
      greet();  // and it comes back by itself
      break;
    }
    case Then::kRequestRefused: {
      // The test sends no other answer here, so the error can only stem from the bad frame.
      auto outcome = watch_->waitForAnswer(waiting_);
      ASSERT_TRUE(outcome && outcome->error);
      EXPECT_EQ(outcome->error->code, PhoneError::kCodeInvalidMessage);
      EXPECT_TRUE(session_->isReachable());
      break;
    }
  }
  // The log is written on another thread, hence the wait.
  EXPECT_TRUE(eventually([&] { return log_.sink().contains(param.logged); }))
      << "no log line with \"" << param.logged << "\"";
  // The answer is the sentinel: delivered on the delivery thread after whatever the bad frame
  // would have handed the watch.
  EXPECT_TRUE(watch_->messages().empty()) << "a bad frame reached the watch's dispatch";
  EXPECT_EQ(watch_->contexts().size(), 0u);
  // Exactly one: the real reply where the frame was skipped, the error in the other two cases.
  EXPECT_EQ(watch_->answersFor(waiting_).size(), 1u);
}

// Announces 16 * 1024 * 1024 + 1 = 16777217 bytes, one more than the limit the log line names,
// which gives the header bytes 1, 0, 0, 1. Only two bytes of payload follow, so the reader has to
// refuse on the header alone; one that waited for the whole frame would never answer.
Bytes tooLongHeader() {
  const std::uint32_t length = 16u * 1024u * 1024u + 1u;
  return {static_cast<std::uint8_t>(length >> 24),
          static_cast<std::uint8_t>(length >> 16),
          static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length),
          'b',
          'p'};
}

// Rows with a wrong type inside go through payloadOf, because an Envelope cannot hold them. The
// malformed message with id 1 is skipped, while the malformed reply and error with id 1 fail the
// request: an id in a message is the phone's own number and says nothing about the watch's
// requests.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFrameFromThePhone,
    testing::Values(
        BadFrameCase{"TooLong", tooLongHeader(), Then::kClosedByWatch, "more than the 16777216"},
        BadFrameCase{"Empty", frameOf({}), Then::kSkipped, "not a binary property list"},
        BadFrameCase{"NotAPlist", frameOf({'h', 'e', 'l', 'l', 'o'}), Then::kSkipped,
                     "not a binary property list"},
        BadFrameCase{"UnknownType", frameOf(payloadOf({{"type", "bye"}, {"id", 1}})),
                     Then::kSkipped, "unknown envelope type \"bye\""},
        BadFrameCase{"RootNotADictionary",
                     frameOf(encodePlist(PlistValue(PlistArray::make())).value()), Then::kSkipped,
                     "not an envelope dictionary"},
        BadFrameCase{"MessageBodyIsAString",
                     frameOf(payloadOf({{"type", "message"},
                                        {"id", 1},
                                        {"replyExpected", true},
                                        {"body", "EmployeeObj"}})),
                     Then::kSkipped, "\"body\" is a string, not a dictionary"},
        BadFrameCase{
            "MessageIdIsAString",
            frameOf(payloadOf({{"type", "message"},
                               {"id", "1"},
                               {"replyExpected", true},
                               {"body", PlistDictionary::make({{"Method", "resetwatch"}})}})),
            Then::kSkipped, "\"id\" is a string"},
        BadFrameCase{"ContextWithoutBody", frameOf(payloadOf({{"type", "context"}})),
                     Then::kSkipped, "without \"body\""},
        BadFrameCase{"AsciiStringWithNul",
                     frameOf(test_support::envelopeHolding(valuesThatWouldChange()[0].value)),
                     Then::kSkipped,
                     "skipped a frame from the phone: binary property list: a string holds a NUL"},
        BadFrameCase{"TwoToThe63",
                     frameOf(test_support::envelopeHolding(valuesThatWouldChange()[1].value)),
                     Then::kSkipped, "does not fit in 64 signed bits"},
        BadFrameCase{"LoneSurrogate",
                     frameOf(test_support::envelopeHolding(valuesThatWouldChange()[2].value)),
                     Then::kSkipped, "lone UTF-16 surrogate"},
        BadFrameCase{"Set",
                     frameOf(test_support::envelopeHolding(valuesThatWouldChange()[3].value)),
                     Then::kSkipped, "a set is not a value"},
        BadFrameCase{"FarDate",
                     frameOf(test_support::envelopeHolding(valuesThatWouldChange()[4].value)),
                     Then::kSkipped, "a date lies outside"},
        BadFrameCase{"SecondHello",
                     frameOf(payloadOf({{"type", "hello"}, {"role", "phone"}, {"version", 1}})),
                     Then::kSkipped, "second hello"},
        BadFrameCase{
            "ReplyBodyIsAnArray",
            frameOf(payloadOf({{"type", "reply"}, {"id", 1}, {"body", PlistArray::make()}})),
            Then::kRequestRefused, "\"body\" is an array"},
        BadFrameCase{
            "ErrorCodeIsAString",
            frameOf(payloadOf({{"type", "error"}, {"id", 1}, {"code", "7"}, {"message", "m"}})),
            Then::kRequestRefused, "\"code\" is a string"}),
    [](const testing::TestParamInfo<BadFrameCase>& param) { return param.param.name; });

// The connection breaks in the middle of the very reply the request waits for. The part that
// arrived must not count as an answer, so the request fails as not reachable, and the session
// connects again.
TEST_F(LinkedToRawPhone, ATruncatedFrameFailsTheWaitingRequestOnceAndTheWatchReconnects) {
  auto frame = encodeFrame(ReplyEnvelope{waitingId_, PlistDictionary::make({{"ok", true}})});
  ASSERT_TRUE(frame.ok());
  // Ten bytes are the four of the length and the first six of the payload, so the watch knows that
  // more was to come.
  phone_.sendBytes(Bytes(frame.value().begin(), frame.value().begin() + 10));
  // Closes the connection only; the listener stays, and greet can accept the watch's next attempt.
  phone_.hangUp();

  auto outcome = watch_->waitForAnswer(waiting_);
  ASSERT_TRUE(outcome && outcome->error);
  EXPECT_EQ(outcome->error->code, PhoneError::kCodeNotReachable);
  EXPECT_TRUE(eventually([&] { return log_.sink().contains("truncated frame"); }));
  greet();
  EXPECT_TRUE(watch_->messages().empty());
  // Counted after the new greeting, so a second failure caused by the reconnect would show here.
  EXPECT_EQ(watch_->answersFor(waiting_).size(), 1u);
}

// The second field of MessageEnvelope is replyExpected, false in the first message and true in the
// second. Only the one that expects a reply may reach the delegate.
TEST_F(LinkedToRawPhone, AMessageSentWithoutExpectingAReplyIsDroppedWithALogLine) {
  phone_.sendEnvelope(MessageEnvelope{5, false, PlistDictionary::make({{"Method", "resetwatch"}})});
  phone_.sendEnvelope(
      MessageEnvelope{6, true, PlistDictionary::make({{"Method", "RestartWatch"}})});
  // The second message is the sentinel: the first, had it been delivered, would have come before.
  ASSERT_TRUE(watch_->waitForMessages(1));
  ASSERT_EQ(watch_->messages().size(), 1u);
  EXPECT_TRUE(isText(watch_->messages()[0]->get("Method"), "RestartWatch"));
  // No wait is needed: the dropped message came first on the same stream, so its line was written
  // before the second one was delivered.
  EXPECT_TRUE(log_.sink().contains("expects no reply"));
}

// An id no request has must not be given to the one that is waiting. The right reply follows on
// the same stream, and its content n = 1 tells it apart from the empty stray one.
TEST_F(LinkedToRawPhone, AReplyToARequestNoLongerAwaitedIsDropped) {
  phone_.sendEnvelope(ReplyEnvelope{waitingId_ + 100, PlistDictionary::make()});
  phone_.sendEnvelope(ReplyEnvelope{waitingId_, PlistDictionary::make({{"n", 1}})});
  auto outcome = watch_->waitForAnswer(waiting_);
  ASSERT_TRUE(outcome && outcome->reply);
  EXPECT_EQ((*outcome->reply)->get("n"), PlistValue(1));
  EXPECT_TRUE(log_.sink().contains("no longer awaited"));
}

// A frame before the hello ends the connection, even though the message itself is well formed; it
// is not just skipped as a bad frame later on would be.
TEST(SocketPhoneSession, APhoneThatSpeaksBeforeItsHelloIsDropped) {
  ScopedLogCapture log;
  TempFolder folder;
  RawPeer phone;
  ASSERT_TRUE(phone.listenAt(folder.socketPath()));
  auto watch = std::make_shared<Watch>();
  SocketPhoneSession session(test_support::fastOptions(folder.socketPath(), 60s));
  session.setDelegate(watch);
  session.activateSession();
  ASSERT_TRUE(phone.acceptOne());
  phone.sendEnvelope(MessageEnvelope{1, true, PlistDictionary::make({{"Method", "resetwatch"}})});
  // The watch's own hello is still unread at this point; waitForClose reads and drops it on the
  // way to the end of the stream.
  EXPECT_TRUE(phone.waitForClose());
  // The session goes on trying, but the test accepts no further connection and sends no hello, so
  // it cannot become reachable.
  EXPECT_FALSE(session.isReachable());
  EXPECT_TRUE(watch->messages().empty());
  EXPECT_TRUE(eventually([&] { return log.sink().contains("before its hello"); }));
}

// The hello is valid apart from its role: a watch must find a phone at the other end, not another
// watch.
TEST(SocketPhoneSession, APeerGreetingAsTheWrongRoleIsDropped) {
  ScopedLogCapture log;
  TempFolder folder;
  RawPeer phone;
  ASSERT_TRUE(phone.listenAt(folder.socketPath()));
  SocketPhoneSession session(test_support::fastOptions(folder.socketPath(), 60s));
  session.activateSession();
  ASSERT_TRUE(phone.acceptOne());
  phone.sendEnvelope(HelloEnvelope{"watch", 1});
  EXPECT_TRUE(phone.waitForClose());
  EXPECT_FALSE(session.isReachable());
  EXPECT_TRUE(eventually([&] { return log.sink().contains("greeted as \"watch\""); }));
}

// Here the raw phone accepts and then stays silent. Without a limit on the wait for the hello, the
// session would hang on such a connection and never try another.
TEST(SocketPhoneSession, APhoneThatNeverGreetsIsDroppedAfterTheHelloTimeOut) {
  ScopedLogCapture log;
  TempFolder folder;
  RawPeer phone;
  ASSERT_TRUE(phone.listenAt(folder.socketPath()));
  auto options = test_support::fastOptions(folder.socketPath(), 60s);
  // Shortened to keep the test quick. It is separate from the reply timeout, which stays at 60
  // seconds and plays no part here.
  options.helloTimeout = 50ms;
  SocketPhoneSession session(options);
  session.activateSession();
  ASSERT_TRUE(phone.acceptOne());
  EXPECT_TRUE(phone.waitForClose());
  EXPECT_FALSE(session.isReachable());
  EXPECT_TRUE(eventually([&] { return log.sink().contains("did not send its hello in time"); }));
}

// Requests the phone has read but not answered must still get their one error when the session is
// destroyed, so that no caller waits for ever.
TEST(SocketPhoneSession, EndingTheSessionFailsEachRequestInFlightOnce) {
  TempFolder folder;
  SocketPeerOptions peerOptions;
  peerOptions.socketPath = folder.socketPath();
  auto phone = SocketPhonePeer::listen(peerOptions);
  ASSERT_TRUE(phone.ok());
  phone.value()->setRequestHandler([](PlistDictionaryPtr, PhoneResponder) {});  // holds them
  auto watch = std::make_shared<Watch>();
  auto session =
      std::make_shared<SocketPhoneSession>(test_support::fastOptions(folder.socketPath(), 60s));
  session->activateSession();
  ASSERT_TRUE(eventually([&] { return session->isReachable(); }));
  const auto first = watch->send(*session, PlistDictionary::make({{"a", 1}}));
  const auto second = watch->send(*session, PlistDictionary::make({{"b", 2}}));
  // Three frames are the hello and the two requests, so both have reached the phone and are truly
  // in flight when the session ends.
  ASSERT_TRUE(eventually([&] { return phone.value()->stats().framesReceived >= 3; }));

  // Drops the only reference, which ends the session.
  session.reset();
  for (auto index : {first, second}) {
    // One second is far below the reply timeout of 60, so the error has to come from the session's
    // end.
    auto outcome = watch->waitForAnswer(index, 1s);
    ASSERT_TRUE(outcome && outcome->error);
    EXPECT_EQ(outcome->error->code, PhoneError::kCodeNotReachable);
    EXPECT_EQ(watch->answersFor(index).size(), 1u);
  }
}

// The session's last reference goes inside a reply handler, on the thread that delivers answers.
// The end cannot wait for that thread to finish, since it runs on it, and yet the request still
// held must get its error, once.
TEST(SocketPhoneSession, EndedFromItsOwnReplyHandlerItStillFailsTheOtherRequestsOnce) {
  TempFolder folder;
  SocketPeerOptions peerOptions;
  peerOptions.socketPath = folder.socketPath();
  auto phone = SocketPhonePeer::listen(peerOptions);
  ASSERT_TRUE(phone.ok());
  // Answers only the request with the key "answer"; the one with "hold" is left waiting.
  phone.value()->setRequestHandler([](PlistDictionaryPtr request, PhoneResponder responder) {
    if (hasKey(request, "answer")) responder.reply(PlistDictionary::make());
  });
  auto session =
      std::make_shared<SocketPhoneSession>(test_support::fastOptions(folder.socketPath(), 60s));
  session->activateSession();
  ASSERT_TRUE(eventually([&] { return session->isReachable(); }));

  auto watch = std::make_shared<Watch>();
  const auto held = watch->send(*session, PlistDictionary::make({{"hold", 1}}));
  // Only the reply handler touches last once it is sent; ended tells the test it is gone.
  Collector<bool> ended;
  // Moving empties session, so last is the only owner and resetting it really ends the session.
  std::shared_ptr<SocketPhoneSession> last = std::move(session);
  // The call goes through a plain pointer, because the handler may already reset last on the other
  // thread while sendMessage is returning here.
  SocketPhoneSession* raw = last.get();
  raw->sendMessage(
      PlistDictionary::make({{"answer", 1}}),
      [&](PlistDictionaryPtr) {
        last.reset();  // the session ends on its own delivery thread
        ended.add(true);
      },
      [](const PhoneError&) {});

  auto outcome = watch->waitForAnswer(held);
  ASSERT_TRUE(outcome && outcome->error);
  EXPECT_EQ(outcome->error->code, PhoneError::kCodeNotReachable);
  // The session's end is the sentinel: once it is gone, no answer can follow.
  ASSERT_TRUE(ended.eventuallyHolds(1));
  EXPECT_EQ(watch->answersFor(held).size(), 1u);
}

// A phone that sends as soon as it has greeted, before the watch has set its delegate: what it
// sent reaches the delegate once it is set, in order.
TEST(SocketPhoneSession, MessagesSentRightAfterTheHelloWaitForTheDelegate) {
  // No delegate is set when the session is activated, so what arrives has nowhere to go yet and
  // must be kept.
  TempFolder folder;
  RawPeer phone;
  ASSERT_TRUE(phone.listenAt(folder.socketPath()));
  auto session =
      std::make_shared<SocketPhoneSession>(test_support::fastOptions(folder.socketPath(), 60s));
  session->activateSession();
  ASSERT_TRUE(phone.acceptOne());
  auto hello = phone.readEnvelope();
  ASSERT_TRUE(hello && std::holds_alternative<HelloEnvelope>(*hello));
  phone.sendEnvelope(HelloEnvelope{"phone", 1});
  phone.sendEnvelope(MessageEnvelope{1, true, PlistDictionary::make({{"n", 1}})});
  phone.sendEnvelope(ContextEnvelope{PlistDictionary::make({{"c", 1}})});
  phone.sendEnvelope(MessageEnvelope{2, true, PlistDictionary::make({{"n", 2}})});
  // Four frames are the hello, two messages and the context. Once they are counted, all of them
  // were read while there was no delegate; setting it sooner would not test the waiting.
  ASSERT_TRUE(eventually([&] { return session->stats().framesReceived >= 4; }));

  auto watch = std::make_shared<Watch>();
  session->setDelegate(watch);
  ASSERT_TRUE(watch->waitForMessages(2));
  ASSERT_TRUE(watch->waitForContexts(1));
  const auto messages = watch->messages();
  // Compares contents, not pointers: the dictionaries were rebuilt from the bytes on the socket.
  EXPECT_EQ(*messages[0], *PlistDictionary::make({{"n", 1}}));
  EXPECT_EQ(*messages[1], *PlistDictionary::make({{"n", 2}}));
}

// A delegate that lets the last reference to the session go during its own call still has the
// session it was handed until the call returns; the session then ends on its delivery thread.
TEST(SocketPhoneSession, ADelegateThatLetsTheSessionGoMidCallStillHasIt) {
  TempFolder folder;
  SocketPeerOptions peerOptions;
  peerOptions.socketPath = folder.socketPath();
  auto phone = SocketPhonePeer::listen(peerOptions);
  ASSERT_TRUE(phone.ok());

  // A delegate that owns the last reference to its session and drops it in the middle of a
  // message. It then uses the session by the reference it was handed, which works only if the
  // caller keeps the session alive for the length of the call.
  struct Leaving : PhoneSessionDelegate {
    void sessionActivationDidCompleteWithStateError(PhoneSession&, ActivationState,
                                                    const std::optional<PhoneError>&) override {}
    void sessionDidReceiveMessageReplyHandler(PhoneSession& session, PlistDictionaryPtr,
                                              ReplyHandler) override {
      {
        // The test thread stores the reference under the same lock. The block ends before
        // isReachable is called, so the lock is not held during a call into the session.
        MutexLock lock(mu);
        last.reset();
      }
      reachableAfter = session.isReachable() ? 1 : 0;  // the session is still there
      // A promise can be set only once and throws the second time, so the test must send just one
      // message.
      done.set_value();
    }
    void sessionDidReceiveApplicationContext(PhoneSession&, PlistDictionaryPtr) override {}
    Mutex mu;
    std::shared_ptr<SocketPhoneSession> last GUARDED_BY(mu);
    // -1 means the handler has not run; 0 and 1 are the answer isReachable gave.
    std::atomic<int> reachableAfter{-1};
    std::promise<void> done;
  };
  auto delegate = std::make_shared<Leaving>();
  auto finished = delegate->done.get_future();
  {
    auto session =
        std::make_shared<SocketPhoneSession>(test_support::fastOptions(folder.socketPath(), 60s));
    session->setDelegate(delegate);
    session->activateSession();
    ASSERT_TRUE(eventually([&] { return session->isReachable(); }));
    MutexLock lock(delegate->mu);
    // From here the delegate's reference is the only one the test holds, so the reset in the
    // handler is the one that counts.
    delegate->last = std::move(session);
  }
  // The phone counts the watch as there once it has read the watch's hello.
  ASSERT_TRUE(eventually([&] { return phone.value()->stats().greeted; }));
  phone.value()->sendMessageToWatch(PlistDictionary::make({{"Method", "resetwatch"}}));
  // A wait with a limit makes a message that is never delivered a failure, not a hang.
  ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(delegate->reachableAfter.load(), 1);
  MutexLock lock(delegate->mu);
  EXPECT_FALSE(delegate->last);
}

// ---- the phone end against a hand-driven watch ----

TEST(SocketPhonePeer, AnswersAnUnreadableRequestWithAnErrorAndStaysInStep) {
  ScopedLogCapture log;
  TempFolder folder;
  std::atomic<int> handled{0};  // before the phone, whose handler counts in it
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_TRUE(phone.ok()) << phone.message();
  phone.value()->setRequestHandler([&](PlistDictionaryPtr request, PhoneResponder responder) {
    ++handled;
    responder.reply(PlistDictionary::make({{"Echo", request}}));
  });

  RawPeer watch;
  ASSERT_TRUE(watch.connectTo(folder.socketPath()));
  // The phone greets as soon as it is connected, without waiting for the watch's hello.
  auto hello = watch.readEnvelope();
  ASSERT_TRUE(hello && std::holds_alternative<HelloEnvelope>(*hello));
  EXPECT_EQ(std::get<HelloEnvelope>(*hello).role, "phone");
  watch.sendEnvelope(HelloEnvelope{"watch", 1});
  // Sent as a raw payload, because a MessageEnvelope cannot have an array for its body.
  watch.sendPayload(payloadOf(
      {{"type", "message"}, {"id", 5}, {"replyExpected", true}, {"body", PlistArray::make()}}));
  auto error = watch.readEnvelope();
  ASSERT_TRUE(error && std::holds_alternative<ErrorEnvelope>(*error));
  EXPECT_EQ(std::get<ErrorEnvelope>(*error).id, 5);
  EXPECT_EQ(std::get<ErrorEnvelope>(*error).code, PhoneError::kCodeInvalidMessage);

  watch.sendPayload({'j', 'u', 'n', 'k'});
  watch.sendEnvelope(MessageEnvelope{6, true, PlistDictionary::make({{"GetConfig", "getdata"}})});
  // The next envelope is already the reply to 6, which shows that nothing was sent back for the
  // junk.
  auto reply = watch.readEnvelope();
  ASSERT_TRUE(reply && std::holds_alternative<ReplyEnvelope>(*reply));
  EXPECT_EQ(std::get<ReplyEnvelope>(*reply).id, 6);
  // The handler saw only the good request; the phone refused the bad one by itself.
  EXPECT_EQ(handled.load(), 1);
  EXPECT_TRUE(log.sink().contains("skipped a frame from the watch"));
}

// Whether the phone answers on its I/O thread or on its handler thread, requests are answered in
// the order they came, also those that come while held ones are still being answered.
class HeldRequests : public testing::TestWithParam<bool> {};

// Two requests arrive before there is a handler, a third while the first is being handled, and a
// fourth when all is quiet. Replies must come in the order 1, 2, 3, 4 in both modes, and the
// thread noted for each shows where it was handled.
TEST_P(HeldRequests, WaitForTheHandlerThenAreAnsweredInOrder) {
  const bool answerOnIoThread = GetParam();
  TempFolder folder;
  SocketPeerOptions options{folder.socketPath(), 5s, {}};
  options.answerOnIoThread = answerOnIoThread;
  auto phone = SocketPhonePeer::listen(options);
  ASSERT_TRUE(phone.ok()) << phone.message();

  RawPeer watch;
  ASSERT_TRUE(watch.connectTo(folder.socketPath()));
  // Takes the phone's hello off the stream, so that the reads further down start with the replies.
  ASSERT_TRUE(watch.readEnvelope());
  watch.sendEnvelope(HelloEnvelope{"watch", 1});
  auto send = [&](std::int64_t id) {
    watch.sendEnvelope(
        MessageEnvelope{id, true, PlistDictionary::make({{"Request", std::to_string(id)}})});
  };
  send(1);
  send(2);
  // The hello and both requests read: they wait for the handler.
  ASSERT_TRUE(eventually([&] { return phone.value()->stats().framesReceived >= 3; }));

  // Pairs each request's id with the thread its handler ran on; the checks at the end compare
  // these.
  Collector<std::pair<std::string, std::thread::id>> handled;
  std::promise<void> firstTaken;
  phone.value()->setRequestHandler([&](PlistDictionaryPtr request, PhoneResponder responder) {
    const std::string id = *request->get("Request").string();
    handled.add({id, std::this_thread::get_id()});
    if (id == "1") {
      // Lets the test send request 3. The handler then waits for the fourth frame, so it returns
      // only after the phone has read request 3, and it also shows that reading goes on while a
      // held request is being handled.
      firstTaken.set_value();
      // Request 3 is read while the held ones are still being answered.
      EXPECT_TRUE(eventually([&] { return phone.value()->stats().framesReceived >= 4; }));
    }
    responder.reply(PlistDictionary::make({{"Echo", request}}));
  });
  firstTaken.get_future().wait();
  send(3);
  // Reads one reply for each id and compares as it goes, so a reply out of turn fails at its place
  // and names the request.
  auto expectReplies = [&](std::initializer_list<std::int64_t> ids) {
    for (std::int64_t id : ids) {
      auto reply = watch.readEnvelope();
      ASSERT_TRUE(reply && std::holds_alternative<ReplyEnvelope>(*reply)) << "request " << id;
      EXPECT_EQ(std::get<ReplyEnvelope>(*reply).id, id);
    }
  };
  expectReplies({1, 2, 3});
  // Once nothing is held, a request is answered on the I/O thread when the phone asked for it.
  ASSERT_TRUE(eventually([&] { return phone.value()->stats().idle; }));
  // Sent only when the phone is idle; with work still held, this request would have to queue
  // behind it, whatever the mode.
  send(4);
  expectReplies({4});
  std::map<std::string, std::thread::id> threadOf;
  for (const auto& [id, thread] : handled.items()) threadOf[id] = thread;
  // Held requests, and the one that came in behind them, share a thread in both modes, for
  // otherwise request 3 could overtake 2.
  EXPECT_EQ(threadOf["2"], threadOf["1"]);
  EXPECT_EQ(threadOf["3"], threadOf["1"]);
  // One line checks both modes: with answerOnIoThread request 4 must run on another thread than
  // request 1, without it on the same one.
  EXPECT_EQ(threadOf["4"] != threadOf["1"], answerOnIoThread);
}

// testing::Bool gives false and true, and the function turns each into a readable test name.
INSTANTIATE_TEST_SUITE_P(OnEitherThread, HeldRequests, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& onIo) {
                           return onIo.param ? "AnsweredOnTheIoThread"
                                             : "AnsweredOnTheHandlerThread";
                         });

class ChangedValueFromTheWatch : public testing::TestWithParam<ChangedValue> {};

// The refused value sits deep in a message, and the property list fails as a whole. So, unlike the
// request with an array for its body, this frame gets no error back: the first envelope the watch
// reads is the reply to request 6.
TEST_P(ChangedValueFromTheWatch, SkipsTheFrameWithALogLineAndStaysInStep) {
  ScopedLogCapture log;
  TempFolder folder;
  Collector<PlistDictionaryPtr> handled;  // before the phone, whose handler adds to it
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_TRUE(phone.ok()) << phone.message();
  phone.value()->setRequestHandler([&](PlistDictionaryPtr request, PhoneResponder responder) {
    handled.add(request);
    responder.reply(PlistDictionary::make());
  });

  RawPeer watch;
  ASSERT_TRUE(watch.connectTo(folder.socketPath()));
  ASSERT_TRUE(watch.readEnvelope());
  watch.sendEnvelope(HelloEnvelope{"watch", 1});
  watch.sendPayload(test_support::envelopeHolding(GetParam().value, 5));
  watch.sendEnvelope(MessageEnvelope{6, true, PlistDictionary::make({{"GetConfig", "getdata"}})});
  auto answer = watch.readEnvelope();
  ASSERT_TRUE(answer && std::holds_alternative<ReplyEnvelope>(*answer));
  EXPECT_EQ(std::get<ReplyEnvelope>(*answer).id, 6);
  EXPECT_TRUE(eventually([&] { return log.sink().contains("skipped a frame from the watch"); }));
  EXPECT_TRUE(log.sink().contains(GetParam().why));
  // The good request has been answered by now, and it came second, so the list is complete: a
  // changed value let through would stand in it before this one.
  const auto requests = handled.items();
  ASSERT_EQ(requests.size(), 1u) << "the changed value reached the phone's handler";
  EXPECT_TRUE(isText(requests[0]->get("GetConfig"), "getdata"));
}

INSTANTIATE_TEST_SUITE_P(Table, ChangedValueFromTheWatch,
                         testing::ValuesIn(valuesThatWouldChange()),
                         [](const testing::TestParamInfo<ChangedValue>& param) {
                           return param.param.name;
                         });

// The handler blocks on the first of 2000 requests while the others queue. After that watch has
// left and another has sent its request, the handler is let go: it must finish the one in hand and
// go straight on to the new watch's.
TEST(SocketPhonePeer, DropsTheQueuedRequestsOfAWatchThatLeft) {
  TempFolder folder;
  // The handler holds the first request until released, so that the others queue behind it. What
  // it uses is made before the phone, so that it outlives every call.
  std::promise<void> release;
  // Shared, so that each call of the handler can wait on it; once released, later calls pass
  // straight through.
  std::shared_future<void> released = release.get_future().share();
  Collector<std::string> handled;
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_TRUE(phone.ok()) << phone.message();
  phone.value()->setRequestHandler([&](PlistDictionaryPtr request, PhoneResponder responder) {
    handled.add(describe(PlistValue(request)));
    released.wait();
    responder.reply(PlistDictionary::make());
  });

  RawPeer leaving;
  ASSERT_TRUE(leaving.connectTo(folder.socketPath()));
  ASSERT_TRUE(leaving.readEnvelope());
  leaving.sendEnvelope(HelloEnvelope{"watch", 1});
  for (int n = 1; n <= 2000; ++n) {
    leaving.sendEnvelope(MessageEnvelope{n, true, PlistDictionary::make({{"leaving", n}})});
  }
  // The first request is in the handler now, so hanging up cannot get it dropped unhandled.
  ASSERT_TRUE(handled.eventuallyHolds(1));
  leaving.hangUp();
  // Waits until the phone has noticed, since the next watch would be refused as a second one
  // before that.
  ASSERT_TRUE(eventually([&] { return !phone.value()->isWatchConnected(); }));

  RawPeer next;
  ASSERT_TRUE(next.connectTo(folder.socketPath()));
  ASSERT_TRUE(next.readEnvelope());
  next.sendEnvelope(HelloEnvelope{"watch", 1});
  next.sendEnvelope(MessageEnvelope{1, true, PlistDictionary::make({{"next", 1}})});
  ASSERT_TRUE(eventually([&] { return phone.value()->isWatchConnected(); }));
  // Released only when the new watch is connected, so that leftovers of the old queue, if kept,
  // would run ahead of its request.
  release.set_value();
  auto reply = next.readEnvelope();
  ASSERT_TRUE(reply && std::holds_alternative<ReplyEnvelope>(*reply));
  EXPECT_EQ(std::get<ReplyEnvelope>(*reply).id, 1);
  // Two entries out of 2001 requests: the one already being handled when the watch left, and the
  // new watch's.
  EXPECT_EQ(handled.items(),
            (std::vector<std::string>{describe(PlistValue(PlistDictionary::make({{"leaving", 1}}))),
                                      describe(PlistValue(PlistDictionary::make({{"next", 1}})))}))
      << "the requests of the watch that left were still handled";
}

// A phone answering on its I/O thread reads a flood only as fast as it answers, so what a
// flooding watch leaves behind waits unread in the socket: none of it is answered once the watch
// has hung up, and the next watch's first request is the next one handled.
TEST(SocketPhonePeer, AWatchThatFloodedAndLeftLeavesNoWorkForTheNext) {
  ScopedLogCapture log;
  TempFolder folder;
  // What the phone's handlers use is made before the phone, so that it outlives every call.
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  Collector<std::string> handled;
  // Counts the calls of the watch-left handler; atomic, as they come on another thread than the
  // test's.
  std::atomic<int> watchesLeft{0};
  SocketPeerOptions options{folder.socketPath(), 5s, {}};
  options.answerOnIoThread = true;
  auto phone = SocketPhonePeer::listen(options);
  ASSERT_TRUE(phone.ok()) << phone.message();
  phone.value()->setWatchLeftHandler([&] { ++watchesLeft; });
  // The first request holds the I/O thread until released, as a slow answer would.
  phone.value()->setRequestHandler([&](PlistDictionaryPtr request, PhoneResponder responder) {
    handled.add(describe(PlistValue(request)));
    released.wait();
    responder.reply(PlistDictionary::make());
  });

  RawPeer flooding;
  ASSERT_TRUE(flooding.connectTo(folder.socketPath()));
  ASSERT_TRUE(flooding.readEnvelope());
  flooding.sendEnvelope(HelloEnvelope{"watch", 1});
  // Two kilobytes in each request fill the socket after fewer of them.
  const std::string padding(2048, 'x');
  // The key is the watch's name, so the text noted by the handler tells whose request it was.
  auto request = [&](std::int64_t n, const char* who) {
    auto frame = encodeFrame(
        MessageEnvelope{n, true, PlistDictionary::make({{who, n}, {"padding", padding}})});
    EXPECT_TRUE(frame.ok());
    return frame.ok() ? frame.value() : Bytes{};
  };
  // Sent alone and waited for: the I/O thread must be stuck in the handler before the flood
  // starts, or it would read along and the socket would not fill.
  ASSERT_TRUE(flooding.sendWithoutWaiting(request(1, "flooding")));
  ASSERT_TRUE(handled.eventuallyHolds(1));
  std::int64_t sent = 1;
  while (flooding.sendWithoutWaiting(request(sent + 1, "flooding"))) ++sent;
  // Guards the test itself: with only a few requests left behind, the checks below would prove
  // little.
  ASSERT_GT(sent, 20) << "the socket should hold many requests before it is full";
  // The last send may have put part of a frame in the socket. Nothing is sent after it, so the
  // stream simply ends there.
  flooding.hangUp();

  RawPeer next;
  // The phone cannot accept yet, but connecting works all the same: the system queues the
  // connection on the listening socket, and what is sent waits in its buffer.
  ASSERT_TRUE(next.connectTo(folder.socketPath()));
  // The hello goes out without reading the phone's first, since that one cannot come before the
  // release; reading here would only run into the timeout.
  next.sendEnvelope(HelloEnvelope{"watch", 1});
  next.sendEnvelope(MessageEnvelope{1, true, PlistDictionary::make({{"next", 1}})});
  release.set_value();
  ASSERT_TRUE(next.readEnvelope());  // the phone's hello
  auto reply = next.readEnvelope();
  ASSERT_TRUE(reply && std::holds_alternative<ReplyEnvelope>(*reply));
  EXPECT_EQ(std::get<ReplyEnvelope>(*reply).id, 1);
  const auto all = handled.items();
  // The request that held the thread and the new watch's one, with none of the flood between them.
  ASSERT_EQ(all.size(), 2u) << "the flooding watch's requests were still handled after it left";
  EXPECT_NE(all.back().find("next"), std::string::npos) << all.back();
  // One, not two: the flooding watch has left, and the next is still connected.
  EXPECT_EQ(watchesLeft.load(), 1);
  EXPECT_TRUE(log.sink().contains("dropped")) << "the requests left unanswered are logged";
}

// A watch that sends and never reads cannot make the phone keep its replies without end: past
// the bytes a connection may leave unread, the phone ends it.
TEST(SocketPhonePeer, EndsTheConnectionOfAWatchThatLeavesTooMuchUnread) {
  ScopedLogCapture log;
  TempFolder folder;
  // Made before the phone, whose handler reads it on the phone's thread until the phone is gone.
  const std::string page(1 << 20, 'x');
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_TRUE(phone.ok()) << phone.message();
  phone.value()->setRequestHandler([&](PlistDictionaryPtr, PhoneResponder responder) {
    responder.reply(PlistDictionary::make({{"page", page}}));
  });
  RawPeer watch;
  ASSERT_TRUE(watch.connectTo(folder.socketPath()));
  watch.sendEnvelope(HelloEnvelope{"watch", 1});
  ASSERT_TRUE(eventually([&] { return phone.value()->isWatchConnected(); }));
  // Enough replies of 1 MiB to pass the limit, whatever it is set to: a limit of 8 MiB, say, would
  // give 8 + 16 = 24 requests. The 16 more make up for the rounding down and for what the socket's
  // own buffers take, which does not count as kept by the phone.
  const auto requests = static_cast<int>(FrameConnection::kMaxUnreadBytes / page.size()) + 16;
  for (int n = 1; n <= requests; ++n) {
    if (!watch.sendWithoutWaiting(
            frameOf(payloadOf({{"type", "message"},
                               {"id", n},
                               {"replyExpected", true},
                               {"body", PlistDictionary::make({{"n", n}})}})))) {
      break;  // the phone has already ended the connection
    }
  }
  // The watch has not hung up, so the connection can only have been ended by the phone.
  EXPECT_TRUE(eventually([&] { return !phone.value()->isWatchConnected(); }))
      << "the phone kept every reply for a watch that reads none";
  EXPECT_TRUE(eventually([&] { return log.sink().contains("bytes unread"); }));
}

// The phone's side of the TooLong row above: both ends must give up a stream whose next frame they
// cannot find.
TEST(SocketPhonePeer, ClosesAConnectionThatAnnouncesATooLongFrame) {
  ScopedLogCapture log;
  TempFolder folder;
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_TRUE(phone.ok());
  RawPeer watch;
  ASSERT_TRUE(watch.connectTo(folder.socketPath()));
  watch.sendEnvelope(HelloEnvelope{"watch", 1});
  // Waits for the greeting to be complete, so that the close is the answer to the header and not
  // to something wrong with the hello.
  ASSERT_TRUE(eventually([&] { return phone.value()->isWatchConnected(); }));
  watch.sendBytes(tooLongHeader());
  EXPECT_TRUE(watch.waitForClose());
  EXPECT_TRUE(eventually([&] { return !phone.value()->isWatchConnected(); }));
  EXPECT_TRUE(eventually([&] { return log.sink().contains("more than the 16777216"); }));
}

// The phone serves one watch at a time, and a newcomer must not push out the one it has.
TEST(SocketPhonePeer, RefusesASecondWatchWhileOneIsConnected) {
  ScopedLogCapture log;
  TempFolder folder;
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_TRUE(phone.ok());
  RawPeer first, second;
  ASSERT_TRUE(first.connectTo(folder.socketPath()));
  first.sendEnvelope(HelloEnvelope{"watch", 1});
  // The first watch has to be greeted before the second comes, or it would be open which of the
  // two gets refused.
  ASSERT_TRUE(eventually([&] { return phone.value()->isWatchConnected(); }));
  // Succeeds even for a watch that will be refused, because the system completes the connection
  // before the phone looks at it. The refusal shows only as the close that follows.
  ASSERT_TRUE(second.connectTo(folder.socketPath()));
  EXPECT_TRUE(second.waitForClose());
  EXPECT_TRUE(phone.value()->isWatchConnected());
  EXPECT_TRUE(log.sink().contains("refused a second watch"));
}

// ---- both ends ----

struct Linked {
  // Reports with EXPECT, since ASSERT returns from the function and cannot be used in a
  // constructor. If listening fails, phone stays null. The link may still be connecting when this
  // returns, so tests first wait for isReachable.
  explicit Linked(std::chrono::milliseconds replyTimeout = 60s) {
    auto listening = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
    EXPECT_TRUE(listening.ok());
    if (listening.ok()) phone = listening.value();
    session = std::make_shared<SocketPhoneSession>(
        test_support::fastOptions(folder.socketPath(), replyTimeout));
    session->setDelegate(watch);
    session->activateSession();
  }
  // The session goes first, so it ends as a watch leaving and does not see its phone vanish and
  // start to reconnect.
  ~Linked() {
    session.reset();
    phone.reset();
  }
  // Declared first and so destroyed last, after both ends have let go of the socket in it.
  TempFolder folder;
  std::shared_ptr<Watch> watch = std::make_shared<Watch>();
  std::shared_ptr<SocketPhonePeer> phone;
  std::shared_ptr<SocketPhoneSession> session;
};

TEST(SocketPhoneLink, ReconnectsAfterThePhoneRestarts) {
  ScopedLogCapture log;
  Linked link;
  ASSERT_TRUE(eventually([&] { return link.session->isReachable(); }));
  link.phone->setRequestHandler([](PlistDictionaryPtr, PhoneResponder) {});  // holds requests
  const auto inFlight = link.watch->send(*link.session, PlistDictionary::make({{"a", 1}}));
  // The hello and the request: the phone has the request in hand when it goes away.
  ASSERT_TRUE(eventually([&] { return link.phone->stats().framesReceived >= 2; }));

  link.phone.reset();  // the phone process ends
  auto outcome = link.watch->waitForAnswer(inFlight);
  ASSERT_TRUE(outcome && outcome->error);
  EXPECT_EQ(outcome->error->code, PhoneError::kCodeNotReachable);
  EXPECT_FALSE(link.session->isReachable());
  // A request made while there is no phone fails with the same code as one that was cut off; it is
  // not kept for the phone that comes next.
  const auto whileDown = link.watch->send(*link.session, PlistDictionary::make({{"b", 2}}));
  auto refused = link.watch->waitForAnswer(whileDown);
  ASSERT_TRUE(refused && refused->error);
  EXPECT_EQ(refused->error->code, PhoneError::kCodeNotReachable);

  // The same path can be used again, as the ended phone took its socket file away.
  auto restarted = SocketPhonePeer::listen(SocketPeerOptions{link.folder.socketPath(), 5s, {}});
  ASSERT_TRUE(restarted.ok()) << restarted.message();
  link.phone = restarted.value();
  link.phone->setRequestHandler([](PlistDictionaryPtr request, PhoneResponder responder) {
    responder.reply(PlistDictionary::make({{"Echo", request}}));
  });
  ASSERT_TRUE(eventually([&] { return link.session->isReachable(); }));
  const auto after = link.watch->send(*link.session, PlistDictionary::make({{"c", 3}}));
  auto answered = link.watch->waitForAnswer(after);
  ASSERT_TRUE(answered && answered->reply);
  // Still the one error from before: the request was not sent again to the restarted phone, which
  // would have answered it.
  EXPECT_EQ(link.watch->answersFor(inFlight).size(), 1u);
  EXPECT_TRUE(log.sink().contains("lost the connection to the phone"));
}

// Contexts describe a state, so only the newest matters: of v = 1 and v = 2, both sent while no
// watch is there, one context is delivered after the watch connects.
TEST(SocketPhoneLink, AContextSentWithoutAWatchWaitsForTheNextOne) {
  TempFolder folder;
  auto phone = SocketPhonePeer::listen(SocketPeerOptions{folder.socketPath(), 5s, {}});
  ASSERT_TRUE(phone.ok());
  phone.value()->sendApplicationContext(PlistDictionary::make({{"v", 1}}));
  phone.value()->sendApplicationContext(PlistDictionary::make({{"v", 2}}));
  auto watch = std::make_shared<Watch>();
  SocketPhoneSession session(test_support::fastOptions(folder.socketPath(), 60s));
  session.setDelegate(watch);
  session.activateSession();
  ASSERT_TRUE(watch->waitForContexts(1));
  // A message sent after the contexts is the sentinel: the link and the delivery keep order.
  phone.value()->sendMessageToWatch(PlistDictionary::make({{"sentinel", 1}}));
  ASSERT_TRUE(watch->waitForMessages(1));
  EXPECT_EQ(watch->contexts().size(), 1u) << "only the latest context is kept";
}

// The date cannot be carried by the link, so the watch's own end must turn the message down and
// tell the caller through the error handler, leaving the connection as it is.
TEST(SocketPhoneLink, AMessageThatCannotCrossFailsThroughTheErrorHandlerAndNeverLeaves) {
  ScopedLogCapture log;
  std::atomic<int> requests{0};  // before the link, whose phone's handler counts in it
  Linked link;
  ASSERT_TRUE(eventually([&] { return link.session->isReachable(); }));
  link.phone->setRequestHandler([&](PlistDictionaryPtr, PhoneResponder responder) {
    ++requests;
    responder.reply(PlistDictionary::make());
  });
  // 4102444800 seconds after 1970 is the start of the year 2100 in UTC; the factor of a million
  // turns it into microseconds.
  const PlistDate year2100{4102444800LL * 1'000'000};
  const auto sent = link.watch->send(*link.session, PlistDictionary::make({{"When", year2100}}));
  auto outcome = link.watch->waitForAnswer(sent);
  ASSERT_TRUE(outcome && outcome->error);
  EXPECT_EQ(outcome->error->code, PhoneError::kCodeInvalidMessage);
  EXPECT_NE(outcome->error->message.find("1932-12-13"), std::string::npos)
      << outcome->error->message;
  // The phone has now read all that the session sent, and both are idle. Had the message left
  // after all, the handler would have counted it by this point, so the zero below means something.
  ASSERT_TRUE(test_support::waitUntilQuiet(*link.session, *link.phone));
  EXPECT_EQ(requests.load(), 0);
  EXPECT_TRUE(link.session->isReachable());
}

// While the phone is set unreachable, the session must keep trying without ever counting as
// connected, and must come back by itself once the phone allows it.
TEST(SocketPhoneLink, AnUnreachablePhoneRefusesTheWatchUntilReachableAgain) {
  Linked link;
  ASSERT_TRUE(eventually([&] { return link.session->isReachable(); }));
  link.phone->setReachable(false);
  ASSERT_TRUE(eventually([&] { return !link.session->isReachable(); }));
  // Several attempts later: each comes after the phone has turned the one before away.
  const auto before = link.session->stats().attempts;
  ASSERT_TRUE(eventually([&] { return link.session->stats().attempts >= before + 3; }))
      << "the watch stopped trying";
  EXPECT_FALSE(link.session->isReachable());
  EXPECT_FALSE(link.phone->isWatchConnected());
  link.phone->setReachable(true);
  EXPECT_TRUE(eventually([&] { return link.session->isReachable(); }));
}

}  // namespace
}  // namespace kestrava::phone_link
