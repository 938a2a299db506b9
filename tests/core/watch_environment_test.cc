// Tests of WatchEnvironment: what it installs, what it puts back, and in which order.
#include "core/watch_environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/extension.h"
#include "core/guarded_value.h"
#include "core/http/geocoding_address.h"
#include "core/http/http_client.h"
#include "core/log.h"
#include "core/phone_session/in_process_session.h"
#include "core/testing/capturing_log_sink.h"

namespace kestrava {
namespace {

// The tag of the sink that wrote the latest line.
GuardedValue<std::string> lastWriter;

class TaggedSink final : public LogSink {
 public:
  explicit TaggedSink(std::string tag) : tag_(std::move(tag)) {}
  void write(std::string_view) override { lastWriter.set(tag_); }

 private:
  std::string tag_;
};

// TaggedQueue and TaggedHttp run nothing; onRelease runs when the last holder lets them go.
class TaggedQueue final : public MainQueue {
 public:
  explicit TaggedQueue(std::string t) : tag(std::move(t)) {}
  ~TaggedQueue() override {
    if (onRelease) onRelease();
  }
  void post(Task) override {}
  void postAfter(Clock::duration, Task) override {}
  bool runsTasksOnCurrentThread() const override { return false; }
  const std::string tag;
  std::function<void()> onRelease;
};

class TaggedHttp final : public HttpClient {
 public:
  explicit TaggedHttp(std::string t) : tag(std::move(t)) {}
  ~TaggedHttp() override {
    if (onRelease) onRelease();
  }
  void get(HttpRequest, Completion) override {}
  const std::string tag;
  std::function<void()> onRelease;
};

// The tags of the sessions and delegates the sets made.
std::map<const void*, std::string>& ownerTags() {
  static std::map<const void*, std::string> tags;
  return tags;
}

std::string tagOf(const void* p) {
  auto it = ownerTags().find(p);
  return p == nullptr || it == ownerTags().end() ? "-" : it->second;
}

// Set is one value of every member, each telling its tag.
struct Set {
  explicit Set(std::string t) : tag(std::move(t)) {
    ownerTags()[session.get()] = tag;
    ownerTags()[delegate.get()] = tag;
  }
  ~Set() {
    ownerTags().erase(session.get());
    ownerTags().erase(delegate.get());
  }
  WatchEnvironment::Values values() const {
    return {.logSink = log,
            .mainQueue = queue,
            .textLookup = [t = tag](std::string_view) { return t; },
            .session = session,
            .delegate = delegate,
            .geocodingAddress = "http://" + tag + ".test/maps/api/",
            .httpClient = http};
  }

  const std::string tag;
  std::shared_ptr<TaggedSink> log = std::make_shared<TaggedSink>(tag);
  std::shared_ptr<TaggedQueue> queue = std::make_shared<TaggedQueue>(tag);
  std::shared_ptr<InProcessSession> session = std::make_shared<InProcessSession>();
  std::shared_ptr<ExtensionDelegate> delegate = std::make_shared<ExtensionDelegate>();
  std::shared_ptr<TaggedHttp> http = std::make_shared<TaggedHttp>(tag);
};

// installed names the set each member in force comes from ("-" for none of them), in the order
// of Values: "log queue text session delegate geocoding http".
std::string installed() {
  lastWriter.set("-");
  logLine("which sink?");
  const auto queue = std::dynamic_pointer_cast<TaggedQueue>(mainQueue());
  const std::string text = localizedText("");
  const std::string address = geocodingBaseAddress();
  const auto http = std::dynamic_pointer_cast<TaggedHttp>(sharedHttpClient());
  return lastWriter.get() + " " + (queue ? queue->tag : "-") + " " + (text.empty() ? "-" : text) +
         " " + tagOf(PhoneSession::defaultSession().get()) + " " +
         tagOf(WKExtension::sharedExtension().delegate().get()) + " " +
         (address.find(".test/") != std::string::npos ? address.substr(7, 1) : "-") + " " +
         (http ? http->tag : "-");
}

// Each test starts from none of the sets' values, the log captured.
class WatchEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(installed(), "- - - - - - -"); }
  ScopedLogCapture capture_;
};

TEST_F(WatchEnvironmentTest, NestedEnvironmentsPutBackWhatEachReplaced) {
  Set a("a");
  Set b("b");
  {
    WatchEnvironment outer(a.values());
    EXPECT_EQ(installed(), "a a a a a a a");
    {
      WatchEnvironment inner(b.values());
      EXPECT_EQ(installed(), "b b b b b b b");
    }
    EXPECT_EQ(installed(), "a a a a a a a");
  }
  EXPECT_EQ(installed(), "- - - - - - -");
}

TEST_F(WatchEnvironmentTest, AMemberNotGivenIsNeitherInstalledNorPutBack) {
  Set a("a");
  Set b("b");
  const WatchEnvironment::Values all = b.values();
  struct Case {
    const char* member;
    std::function<void(WatchEnvironment::Values&)> give;
    const char* during;
  };
  const std::vector<Case> cases = {
      {"logSink", [&](auto& v) { v.logSink = all.logSink; }, "b a a a a a a"},
      {"mainQueue", [&](auto& v) { v.mainQueue = all.mainQueue; }, "a b a a a a a"},
      {"textLookup", [&](auto& v) { v.textLookup = all.textLookup; }, "a a b a a a a"},
      {"session", [&](auto& v) { v.session = all.session; }, "a a a b a a a"},
      {"delegate", [&](auto& v) { v.delegate = all.delegate; }, "a a a a b a a"},
      {"geocodingAddress", [&](auto& v) { v.geocodingAddress = all.geocodingAddress; },
       "a a a a a b a"},
      {"httpClient", [&](auto& v) { v.httpClient = all.httpClient; }, "a a a a a a b"},
  };
  WatchEnvironment outer(a.values());
  for (const Case& c : cases) {
    WatchEnvironment::Values only;
    c.give(only);
    {
      WatchEnvironment inner(std::move(only));
      EXPECT_EQ(installed(), c.during) << "given only " << c.member;
    }
    EXPECT_EQ(installed(), "a a a a a a a") << "after an environment given only " << c.member;
  }
}

TEST_F(WatchEnvironmentTest, AValueSetMeanwhileByOtherCodeIsLeftAsItIs) {
  Set b("b");
  // Keeps the delegate in force now, to be put back at the end of the test.
  WatchEnvironment keep({.delegate = WKExtension::sharedExtension().delegate()});
  {
    WatchEnvironment queueOnly({.mainQueue = b.queue});
    // Start-up installs the delegate itself; this environment was not given one.
    WKExtension::sharedExtension().setDelegate(b.delegate);
  }
  EXPECT_EQ(installed(), "- - - - b - -");
}

TEST_F(WatchEnvironmentTest, PutsBackInTheReverseOrderOfInstalling) {
  // The HTTP client, installed last, is let go while everything else is still in place; the
  // main queue while only the log sink is.
  Set b("b");
  std::string httpReleasedAmid;
  std::string queueReleasedAmid;
  b.http->onRelease = [&] { httpReleasedAmid = installed(); };
  b.queue->onRelease = [&] { queueReleasedAmid = installed(); };
  {
    WatchEnvironment environment(b.values());
    b.http.reset();
    b.queue.reset();
  }
  EXPECT_EQ(httpReleasedAmid, "b b b b b b -");
  EXPECT_EQ(queueReleasedAmid, "b - - - - - -");
}

}  // namespace
}  // namespace kestrava
