// kestrava-phone as its own process: refusing bad data, and serving a watch over the phone link
// with operator commands typed on its standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/readings.h"
#include "platform/bundle/folder_bundle.h"
#include "platform/phone_link/socket_phone_session.h"
#include "platform/settings/sqlite_settings_store.h"
#include "sim/stand_ins/phone_data_set.h"
#include "tests/support/collector.h"
#include "tests/support/recording_session_delegate.h"
#include "text/extension_helper.h"

// Starts the phone program as a child process and checks it from outside, through its exit status,
// its collected output, its socket and the messages a watch session receives. PhoneProcess owns
// the child and the pipe to its standard input, and TempFolder holds the socket, settings and
// output of one test. The serving tests wait for a line in the output before they connect a
// session, then send requests, type console commands and end the child with SIGTERM. What the
// child does arrives asynchronously, so the tests poll or wait for a message rather than check at
// once.
extern char** environ;

namespace kestrava::sim {
namespace {

using namespace std::chrono_literals;

// PhoneProcess runs kestrava-phone with args, its standard input a pipe the test writes to and
// its output collected in a file.
class PhoneProcess {
 public:
  // The process keeps its settings in dataFolder, never in the user's own.
  PhoneProcess(std::vector<std::string> args, const std::string& outputPath,
               const std::string& dataFolder)
      : outputPath_(outputPath) {
    int in[2];
    EXPECT_EQ(pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // Without this the child would itself hold a write end of its standard input, and would never
    // see end of file when the test closes its own.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so standard output already leads to the file
    // here and errors land in the same file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    args.insert(args.begin(), KESTRAVA_PHONE_PROGRAM);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so the program name has to be inserted before
    // this loop and args must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      // An inherited setting is dropped, so that the one added below is the sole entry of that
      // name and the child can't pick up the user's folder.
      if (std::string_view(*e).rfind("KESTRAVA_DATA_DIR=", 0) != 0) env.emplace_back(*e);
    }
    env.push_back("KESTRAVA_DATA_DIR=" + dataFolder);
    // Collected once env is complete: a later push_back could move the strings and leave these
    // pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(
        posix_spawn(&pid_, KESTRAVA_PHONE_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    input_ = in[1];
  }
  // Ends a child that a failed test left running, and reaps it so that no zombie remains. A child
  // already reaped is not signalled, because its pid may by then belong to another process.
  ~PhoneProcess() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void type(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // waitForExit returns the exit status, or -1 when the process did not end in time.
  int waitForExit(std::chrono::milliseconds limit = 10s) {
    // Stays -1 if the limit passes first. A status can be collected once, so a second call after a
    // successful one would poll until the limit and return -1.
    int code = -1;
    test_support::eventually(
        [&] {
          int status = 0;
          // With WNOHANG waitpid returns 0 while the child still runs, which makes the poll go on.
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          exited_ = true;
          // A death by signal is reported as a shell does: an unhandled SIGTERM (15) gives 143, so
          // a test expecting 0 also proves that the program handled the signal.
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        limit, 10ms);
    return code;
  }
  void signal(int sig) { kill(pid_, sig); }
  // Reads the file afresh on each call, so a poll sees the output grow; a file that can't be
  // opened yet reads as empty.
  std::string output() const {
    std::ifstream in(outputPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string outputPath_;
  pid_t pid_ = -1;
  int input_ = -1;
  bool exited_ = false;
};

// Declared first in each test, so it is destroyed last, when the child using the folder has ended.
class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/kestrava-phone-test-XXXXXX";  // mkdtemp makes it 0700
    path_ = mkdtemp(name);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using test_support::eventually;

TEST(KestravaPhone, RefusesAMalformedDataFileNamingTheFileAndThePlace) {
  TempFolder folder;
  const std::string data = folder.path("phone.json");
  std::ofstream(data) << "{\n  \"EmployeeObj\": {]\n}";
  PhoneProcess phone({"--socket", folder.path("phone.sock"), "--data", data},
                     folder.path("out.txt"), folder.path("data"));
  EXPECT_EQ(phone.waitForExit(), 1);
  EXPECT_NE(phone.output().find(data + ":2:19: malformed JSON"), std::string::npos)
      << phone.output();
  EXPECT_FALSE(std::filesystem::exists(folder.path("phone.sock")));
}

TEST(KestravaPhone, ShowsItsUsageForAnUnknownOption) {
  TempFolder folder;
  PhoneProcess phone({"--port", "80"}, folder.path("out.txt"), folder.path("data"));
  EXPECT_EQ(phone.waitForExit(), 2);
  // The refusal names the option, and the usage that follows lists those there are.
  EXPECT_NE(
      phone.output().find("kestrava-phone: The following arguments were not expected: --port 80"),
      std::string::npos)
      << phone.output();
  EXPECT_NE(phone.output().find("Usage: kestrava-phone"), std::string::npos);
  EXPECT_NE(phone.output().find("--socket PATH"), std::string::npos);
}

TEST(KestravaPhone, ServesAWatchOverThePhoneLinkUntilSigterm) {
  TempFolder folder;
  const std::string socket = folder.path("phone.sock");
  // The watch recorded its language where the app group's settings live.
  SqliteSettingsStores(folder.path("data"))
      .initWithSuiteName(kAppGroupSuite)
      ->setObject(PlistValue("fr-CA"), "languageCode");
  PhoneProcess phone({"--socket", socket}, folder.path("out.txt"), folder.path("data"));
  // The session connects to the socket path, so the test first waits until the program reports
  // that it listens.
  ASSERT_TRUE(eventually([&] { return phone.output().find("listening on") != std::string::npos; }))
      << phone.output();

  phone_link::SocketSessionOptions options;
  options.socketPath = socket;
  auto session = std::make_shared<phone_link::SocketPhoneSession>(options);
  auto watch = std::make_shared<test_support::RecordingSessionDelegate>();
  session->setDelegate(watch);
  session->activateSession();
  ASSERT_TRUE(eventually([&] { return session->isReachable(); }));

  const auto answer = watch->request(*session, PlistDictionary::make({{"GetConfig", "getdata"}}));
  ASSERT_TRUE(answer.reply) << answer.describe() << "\n" << phone.output();
  const PlistDictionaryPtr config = *answer.reply;
  EXPECT_TRUE(isText(config->get("isLoggedIn"), "Yes"));
  EXPECT_TRUE(hasKey(config, "EmployeeObj"));

  const auto startedAnswer =
      watch->request(*session, PlistDictionary::make({{"MenuAction", "GetStartedTask"}}));
  ASSERT_TRUE(startedAnswer.reply) << startedAnswer.describe();
  // The reply just ends the request; the task list comes as a message of its own, found by its
  // key.
  const auto started = watch->waitForMessage("GetStartedTask");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->get("GetStartedTask").array()->size(), 1u);

  // Alert titles are in the watch's language.
  const auto demo = loadPhoneDataSet(demoDataPath());
  ASSERT_TRUE(demo.ok()) << demo.message();
  // No --data was given, so the test counts on the child serving this same demo set: the order and
  // segment numbers sent below must name a record it knows.
  const auto& first = demo->segments.front().record;
  const auto saveAnswer = watch->request(
      *session,
      PlistDictionary::make(
          {{"ServiceCall", "SetSegmentText"},
           {"data", PlistDictionary::make({{"ServiceOrderNo", first->get("ServiceOrderNo")},
                                           {"SegmentNo", first->get("ServiceOrderSegmentNo")},
                                           {"GeneralText", "Bring the long ladder."}})}}));
  ASSERT_TRUE(saveAnswer.reply) << saveAnswer.describe();
  const auto saved = watch->waitForMessage("AlertMessages");
  ASSERT_TRUE(saved);
  const auto french = openFolderBundle(resourcesFolder() + "/fr-CA.lproj");
  ASSERT_TRUE(french);
  // Compared with the bundle's own string, so that a reworded translation doesn't break the test.
  EXPECT_EQ(*saved->get("AlertMessages").dictionary()->get("Title").string(),
            french->localizedStringForKey("EventSuccess", "", ""));

  phone.type("logout");
  // Waiting for the reset shows that the console has acted on the line before the signal ends the
  // program.
  const auto reset = watch->waitForMessage("Method");
  ASSERT_TRUE(reset);
  EXPECT_TRUE(isText(reset->get("Method"), "resetwatch"));

  session.reset();
  phone.signal(SIGTERM);
  EXPECT_EQ(phone.waitForExit(), 0) << phone.output();
  EXPECT_NE(phone.output().find("logged out; the watch was reset"), std::string::npos)
      << phone.output();
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket is removed on the way out";
}

// The link's conditions reach kestrava-phone from its command line and its console, and the watch
// meets them over the phone link: requests never answered end in the watch's time-out, out of
// range ends the connection until the phone is back in range.
TEST(KestravaPhone, TakesTheLinksConditionsFromItsCommandLineAndConsole) {
  TempFolder folder;
  const std::string socket = folder.path("phone.sock");
  PhoneProcess phone({"--socket", socket, "--conditions", "unanswered=100"}, folder.path("out.txt"),
                     folder.path("data"));
  ASSERT_TRUE(eventually([&] {
    return phone.output().find("link custom: answers at once, 100 % never answered (seed 1)") !=
           std::string::npos;
  })) << phone.output();

  phone_link::SocketSessionOptions options;
  options.socketPath = socket;
  // The request below is never answered, so the test lasts as long as this time-out.
  options.replyTimeout = 300ms;
  auto session = std::make_shared<phone_link::SocketPhoneSession>(options);
  auto watch = std::make_shared<test_support::RecordingSessionDelegate>();
  session->setDelegate(watch);
  session->activateSession();
  ASSERT_TRUE(eventually([&] { return session->isReachable(); }));
  const auto config = PlistDictionary::make({{"GetConfig", "getdata"}});
  const auto lost = watch->request(*session, config);
  ASSERT_TRUE(lost.error) << lost.describe();
  EXPECT_EQ(lost.error->code, PhoneError::kCodeReplyTimedOut);

  phone.type("conditions out-of-range");
  EXPECT_TRUE(eventually([&] { return !session->isReachable(); })) << phone.output();
  phone.type("conditions good");
  // The next request needs the connection, so the test stops here if the session doesn't come
  // back.
  ASSERT_TRUE(eventually([&] { return session->isReachable(); })) << phone.output();
  // The same request as before now gets a reply: the good preset replaced the 100 % unanswered
  // share too, not just the range.
  const auto answered = watch->request(*session, config);
  EXPECT_TRUE(answered.reply) << answered.describe() << "\n" << phone.output();

  session.reset();
  phone.signal(SIGTERM);
  EXPECT_EQ(phone.waitForExit(), 0) << phone.output();
}

}  // namespace
}  // namespace kestrava::sim
