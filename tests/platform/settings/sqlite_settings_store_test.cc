// SQLite settings stores: every kind reads back, processes share a suite, and a locked or
// damaged database loses nothing.
#include "platform/settings/sqlite_settings_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Gives a test its own path under the system's temporary folder. It only chooses the path and
// creates nothing, so a test that writes a file there before any store has opened must create the
// folder first.
class ScratchFolder {
 public:
  ScratchFolder() {
    // The process id separates test processes running at the same time, and the counter separates
    // folders within one process.
    root_ = fs::temp_directory_path() /
            ("kestrava-settings-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    // A killed run leaves its folder behind, and process ids get reused, so old databases are
    // cleared before the test starts.
    fs::remove_all(root_);
  }
  // Tests declare the folder before their stores. Locals are destroyed in reverse order, so the
  // databases are closed by the time it is deleted.
  ~ScratchFolder() { fs::remove_all(root_); }
  std::string path() const { return root_.string(); }
  std::string file(const std::string& name) const { return (root_ / name).string(); }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

// Reads in binary so that bytes compare exactly; a file that cannot be opened gives an empty
// string.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct KindCase {
  const char* label;
  PlistValue value;
};

class SettingsRoundTrip : public ::testing::TestWithParam<KindCase> {};

TEST_P(SettingsRoundTrip, ReadsBackAsWrittenAfterReopening) {
  const KindCase& c = GetParam();
  ScratchFolder folder;
  {
    // The inner scope destroys these stores before the second set opens, so the value has to come
    // back from the file.
    SqliteSettingsStores stores(folder.path());
    stores.initWithSuiteName("group.Morvane.Kestrava")->setObject(c.value, "k");
  }
  SqliteSettingsStores reopened(folder.path());
  const PlistValue got = reopened.initWithSuiteName("group.Morvane.Kestrava")->objectForKey("k");
  // The kind is checked apart from the value: 2.0, for example, must return as a real and not as
  // the integer 2.
  EXPECT_EQ(got.kind(), c.value.kind()) << c.label;
  EXPECT_TRUE(got == c.value) << c.label << ": wrote " << describe(c.value) << ", read "
                              << describe(got);
}

// The same inner dictionary appears directly under a key and again inside a list, next to an empty
// list and an empty dictionary, so both nesting and empty containers are covered.
PlistValue nested() {
  auto inner = PlistDictionary::make({{"City", "Montréal"}, {"Zip", std::int64_t{12345}}});
  auto list = PlistArray::make(
      {PlistValue("a"), PlistValue(inner), PlistValue(false), PlistValue(PlistArray::make())});
  return PlistValue(PlistDictionary::make(
      {{"WorksiteAddress", inner}, {"Items", list}, {"Empty", PlistDictionary::make()}}));
}

// The string with a NUL passes its length, 8, because a plain literal would end at the NUL: one
// byte for "a", one for the NUL and three for each of the two Japanese characters in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsRoundTrip,
    ::testing::Values(
        KindCase{"string", PlistValue("fr-CA")}, KindCase{"empty string", PlistValue("")},
        KindCase{"string with NUL and non-ASCII", PlistValue(std::string("a\0日本", 8))},
        KindCase{"integer", PlistValue(std::int64_t{-42})},
        KindCase{"largest integer", PlistValue(std::numeric_limits<std::int64_t>::max())},
        KindCase{"smallest integer", PlistValue(std::numeric_limits<std::int64_t>::min())},
        KindCase{"real", PlistValue(3600.5)}, KindCase{"tiny real", PlistValue(1e-300)},
        KindCase{"real that looks whole", PlistValue(2.0)},
        KindCase{"infinity", PlistValue(std::numeric_limits<double>::infinity())},
        KindCase{"boolean true", PlistValue(true)}, KindCase{"boolean false", PlistValue(false)},
        KindCase{"date", PlistValue(PlistDate{1710511500123456})},
        KindCase{"date before 1970", PlistDate{-2208988800000000}},
        KindCase{"data", PlistValue(PlistData{{0, 1, 2, 255, 0}})},
        KindCase{"empty data", PlistValue(PlistData{})},
        KindCase{"language list", PlistValue(PlistArray::make({PlistValue("ja")}))},
        KindCase{"nested containers", nested()}));

TEST(SqliteSettingsStore, AbsentValueRemovesTheKey) {
  ScratchFolder folder;
  SqliteSettingsStores stores(folder.path());
  auto store = stores.standardUserDefaults();
  store->setObject(PlistValue("x"), "AppleLanguages");
  store->removeObjectForKey("AppleLanguages");
  EXPECT_TRUE(store->objectForKey("AppleLanguages").isAbsent());
  EXPECT_TRUE(store->objectForKey("neverWritten").isAbsent());
  EXPECT_TRUE(store->synchronize());
}

TEST(SqliteSettingsStore, SuitesAndStandardSettingsAreSeparate) {
  ScratchFolder folder;
  SqliteSettingsStores stores(folder.path());
  stores.standardUserDefaults()->setObject(PlistValue("std"), "k");
  stores.initWithSuiteName("group.Morvane.Kestrava")->setObject(PlistValue("group"), "k");
  EXPECT_EQ(stores.standardUserDefaults()->objectForKey("k"), PlistValue("std"));
  EXPECT_EQ(stores.initWithSuiteName("group.other")->objectForKey("k"), PlistValue());
  // An empty suite name leads to the standard settings, not to a suite of its own.
  EXPECT_EQ(stores.initWithSuiteName("")->objectForKey("k"), PlistValue("std"));
  // A second opener of the suite (another process of the group) sees the value.
  SqliteSettingsStores other(folder.path());
  // The first stores are still open and synchronize was not called, so setObject alone must have
  // made the value visible to another opener.
  EXPECT_EQ(other.initWithSuiteName("group.Morvane.Kestrava")->objectForKey("k"),
            PlistValue("group"));
}

TEST(SqliteSettingsStore, SuiteIdentifiersCannotLeaveTheFolder) {
  EXPECT_EQ(suiteFileName("group.Morvane.Kestrava"),
            std::optional<std::string>("suite.group.Morvane.Kestrava.sqlite3"));
  // Each slash becomes %2F while dots stay as they are. Without a slash the result is a single
  // file name, so ".." cannot act as a step upwards.
  EXPECT_EQ(suiteFileName("../../etc/passwd"),
            std::optional<std::string>("suite...%2F..%2Fetc%2Fpasswd.sqlite3"));
  // The percent sign is escaped too; otherwise "a b" and "a%20b" would share one file.
  EXPECT_EQ(suiteFileName("a b%"), std::optional<std::string>("suite.a%20b%25.sqlite3"));
  // 300 characters exceed the 255 bytes that common file systems allow for one name, so there is
  // no file name to return.
  EXPECT_FALSE(suiteFileName(std::string(300, 'x')).has_value());

  ScratchFolder folder;
  SqliteSettingsStores stores((fs::path(folder.path()) / "inner").string());
  stores.initWithSuiteName("../escaped")->setObject(PlistValue(1), "k");
  EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "inner" / "suite...%2Fescaped.sqlite3"));
  EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "escaped"));

  ScopedLogCapture log;
  auto tooLong = stores.initWithSuiteName(std::string(300, 'x'));
  EXPECT_TRUE(log.sink().contains("too long"));
  // The overlong name has no file, yet the caller still gets a working store that returns what was
  // set on it.
  tooLong->setObject(PlistValue("kept"), "k");
  EXPECT_EQ(tooLong->objectForKey("k"), PlistValue("kept"));
}

TEST(SqliteSettingsStore, DataFolderFollowsTheEnvironment) {
  // Copies the value, since later setenv calls may invalidate the pointer from getenv. The
  // optional keeps an unset variable distinct from an empty one.
  const auto keep = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto dataDir = keep("KESTRAVA_DATA_DIR"), xdg = keep("XDG_DATA_HOME"), home = keep("HOME");
  setenv("HOME", "/home/tech", 1);
  // Both variables outrank HOME, so values from the machine running the test would hide the
  // fallback checked next.
  unsetenv("KESTRAVA_DATA_DIR");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(settingsDataFolder(), "/home/tech/.local/share/kestrava");
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(settingsDataFolder(), "/xdg/kestrava");
  // XDG_DATA_HOME stays set here, which shows that this variable wins over it. Its value is used
  // as it is, with no "kestrava" appended.
  setenv("KESTRAVA_DATA_DIR", "/tmp/k", 1);
  EXPECT_EQ(settingsDataFolder(), "/tmp/k");
  // The checks above use EXPECT, which carries on after a failure, so the variables are put back
  // for later tests either way.
  const auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v) {
      setenv(name, v->c_str(), 1);
    } else {
      unsetenv(name);
    }
  };
  restore("KESTRAVA_DATA_DIR", dataDir);
  restore("XDG_DATA_HOME", xdg);
  restore("HOME", home);
}

TEST(SqliteSettingsStore, TwoProcessesWritingOneSuiteLoseNothing) {
  ScratchFolder folder;
  constexpr int kKeysPerProcess = 150;
  std::vector<pid_t> children;
  for (int writer = 0; writer < 2; ++writer) {
    // The parent has no store open yet, because a SQLite connection must not be carried across a
    // fork. Each child opens its own, and the parent opens one only after both have ended.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child ends with _exit, so it never returns into the test, where ScratchFolder would
      // delete the folder the other writer is using. As _exit runs no destructors, the block below
      // closes the stores first.
      int failures = 0;
      {
        SqliteSettingsStores stores(folder.path(), SqliteSettingsOptions{std::chrono::seconds(10)});
        for (int i = 0; i < kKeysPerProcess; ++i) {
          // Each write opens the suite anew, as ExtensionHelper does.
          auto suite = stores.initWithSuiteName("group.Morvane.Kestrava");
          // Keys run from "w0-0" to "w1-149". No two writes share one, so each of the 300 must be
          // found afterwards.
          suite->setObject(PlistValue(std::int64_t{i}),
                           "w" + std::to_string(writer) + "-" + std::to_string(i));
          // Both processes overwrite this one key, so they also compete for the same row.
          suite->setObject(PlistValue("writer " + std::to_string(writer)), "languageCode");
          if (!suite->synchronize()) ++failures;
        }
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit status means something only after a normal exit, so a child killed by a signal
    // counts as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer could not save";
  }
  SqliteSettingsStores stores(folder.path());
  auto suite = stores.initWithSuiteName("group.Morvane.Kestrava");
  int missing = 0;
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kKeysPerProcess; ++i) {
      const std::string key = "w" + std::to_string(writer) + "-" + std::to_string(i);
      if (!(suite->objectForKey(key) == PlistValue(std::int64_t{i}))) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
  // Which writer finishes last depends on scheduling, so either value is right, but it must be one
  // of the two in full.
  const PlistValue last = suite->objectForKey("languageCode");
  EXPECT_TRUE(last == PlistValue("writer 0") || last == PlistValue("writer 1")) << describe(last);
}

// RawConnection holds its own connection to a store's file, as another process would.
class RawConnection {
 public:
  explicit RawConnection(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  // Closing rolls back an open transaction, so the lock is released even when a failed ASSERT
  // leaves the test early.
  ~RawConnection() { sqlite3_close(db_); }
  int exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

TEST(SqliteSettingsStore, LockedDatabaseKeepsTheWriteAndSavesItLater) {
  ScratchFolder folder;
  // The lock is held by this same thread and cannot clear during the wait, so a short timeout only
  // makes the refusal come sooner.
  SqliteSettingsStores stores(folder.path(), SqliteSettingsOptions{std::chrono::milliseconds(50)});
  auto store = stores.initWithSuiteName("group.Morvane.Kestrava");
  store->setObject(PlistValue("en"), "languageCode");
  store->setObject(PlistValue("kept"), "other");

  RawConnection otherProcess(folder.file("suite.group.Morvane.Kestrava.sqlite3"));
  // IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first writing
  // statement and block nothing here.
  ASSERT_EQ(otherProcess.exec("BEGIN IMMEDIATE"), SQLITE_OK);
  {
    ScopedLogCapture log;
    store->setObject(PlistValue("ja"), "languageCode");
    EXPECT_TRUE(log.sink().contains("could not save \"languageCode\"")) << "no log line";
    // The file still holds "en", so the store must answer with the value it has not yet managed to
    // save.
    EXPECT_EQ(store->objectForKey("languageCode"), PlistValue("ja"));
    EXPECT_FALSE(store->synchronize());
  }
  ASSERT_EQ(otherProcess.exec("COMMIT"), SQLITE_OK);
  // With the lock gone, synchronize saves the pending "ja" without another setObject.
  EXPECT_TRUE(store->synchronize());

  SqliteSettingsStores reopened(folder.path());
  auto again = reopened.initWithSuiteName("group.Morvane.Kestrava");
  EXPECT_EQ(again->objectForKey("languageCode"), PlistValue("ja"));
  EXPECT_EQ(again->objectForKey("other"), PlistValue("kept"));
}

TEST(SqliteSettingsStore, UnreadableDatabaseIsLoggedAndLeftAsItWas) {
  ScratchFolder folder;
  // An output stream does not create missing folders, and this file must exist before the stores
  // open.
  fs::create_directories(folder.path());
  const std::string path = folder.file("standard.sqlite3");
  const std::string garbage(4096, '\x5A');
  // The temporary stream closes at the end of this statement, so all 4096 bytes are written before
  // SQLite looks at them. They lack the SQLite header, so it rejects the file.
  std::ofstream(path, std::ios::binary) << garbage;

  // Capture starts before the stores are built because the message is expected from their
  // construction, before any store is asked for.
  ScopedLogCapture log;
  SqliteSettingsStores stores(folder.path());
  EXPECT_TRUE(log.sink().contains("cannot open the database"));
  auto store = stores.standardUserDefaults();
  EXPECT_TRUE(store->objectForKey("AppleLanguages").isAbsent());
  store->setObject(PlistValue("en"), "AppleLanguages");
  EXPECT_EQ(store->objectForKey("AppleLanguages"), PlistValue("en"));
  // The value set above can be read but not saved, so synchronize reports failure, and the file
  // must stay the same byte for byte.
  EXPECT_FALSE(store->synchronize());
  EXPECT_EQ(contentOf(path), garbage);
}

TEST(SqliteSettingsStore, DamagedValueReadsAsAbsent) {
  ScratchFolder folder;
  SqliteSettingsStores stores(folder.path());
  auto store = stores.standardUserDefaults();
  store->setObject(PlistValue("good"), "good");
  {
    RawConnection raw(folder.file("standard.sqlite3"));
    // Writes the row past the store's own encoding. The bytes FF 00 are well-formed SQL data but
    // do not decode to a settings value.
    ASSERT_EQ(raw.exec("INSERT INTO settings (key, value) VALUES ('bad', x'FF00')"), SQLITE_OK);
  }
  ScopedLogCapture log;
  EXPECT_TRUE(store->objectForKey("bad").isAbsent());
  EXPECT_TRUE(log.sink().contains("\"bad\" is damaged"));
  // One damaged row must not affect its neighbours.
  EXPECT_EQ(store->objectForKey("good"), PlistValue("good"));
}

TEST(SqliteSettingsStore, KeysAreBoundNotSpliced) {
  ScratchFolder folder;
  SqliteSettingsStores stores(folder.path());
  auto store = stores.standardUserDefaults();
  // Pasted into the statement text, the quote would end the string and the rest would drop the
  // table. As a bound parameter it is just an odd key.
  const std::string key = "x'); DROP TABLE settings; --";
  store->setObject(PlistValue("v"), key);
  store->setObject(PlistValue("w"), "other");
  EXPECT_EQ(store->objectForKey(key), PlistValue("v"));
  EXPECT_EQ(store->objectForKey("other"), PlistValue("w"));
}

}  // namespace
}  // namespace kestrava
