// SQLite settings stores: WAL journal, a busy timeout, bound parameters only.
#include "platform/settings/sqlite_settings_store.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/log.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "platform/settings/plist_codec.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Compared with the finished name, so the 14 bytes of "suite." and ".sqlite3" count too. That
// leaves 226 bytes for the escaped identifier: 226 plain characters, or 75 that each become %XX.
// SQLite in WAL mode puts files with "-wal" and "-shm" added to the name beside the database, so
// the limit must leave room for them.
constexpr std::size_t kMaxFileNameLength = 240;

// Statement owns one prepared statement.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  // Finalizing null does nothing, so a failed prepare needs no special case. Callers declare the
  // Statement after their MutexLock, so it is finalized while the lock is still held.
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // Both tests count: SQL that holds no statement prepares with SQLITE_OK but leaves stmt_ null.
  bool ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
  int rc() const { return rc_; }
  sqlite3_stmt* get() { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// The database with pending_ laid over it. A write that fails is parked in pending_, reads look
// there first, and later writes, synchronize and the destructor try to move it to disk. Public
// methods take mu_ once; private ones expect it held and must not lock it again.
class SqliteSettingsStore final : public SettingsStore {
 public:
  SqliteSettingsStore(std::string path, SqliteSettingsOptions options)
      : path_(std::move(path)), options_(options) {
    // open() requires the lock. With an empty path it is not called, and since retryOpen_ stays
    // false ensureOpen() keeps failing, so every write lands in pending_.
    MutexLock lock(mu_);
    if (!path_.empty()) open();
  }
  ~SqliteSettingsStore() override {
    MutexLock lock(mu_);
    // The last attempt to save: whatever still cannot be written is lost with the object.
    if (!pending_.empty()) flushPending();
    sqlite3_close_v2(db_);
  }

  PlistValue objectForKey(std::string_view key) override EXCLUDES(mu_) {
    MutexLock lock(mu_);
    // A pending value is newer than the row on disk. It may be an absent value, which stands for a
    // delete not yet carried out and must hide the old row.
    if (auto it = pending_.find(key); it != pending_.end()) return it->second;
    if (!ensureOpen()) return PlistValue();
    Statement select(db_, "SELECT value FROM settings WHERE key = ?1");
    if (!select.ok()) {
      logFailure("read", key, select.rc());
      return PlistValue();
    }
    // The length is passed because a string_view need not end in a null byte. SQLITE_TRANSIENT
    // makes SQLite take its own copy.
    sqlite3_bind_text(select.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(select.get());
    if (rc == SQLITE_DONE) return PlistValue();
    if (rc != SQLITE_ROW) {
      logFailure("read", key, rc);
      return PlistValue();
    }
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(select.get(), 0));
    const int size = sqlite3_column_bytes(select.get(), 0);
    // The column's memory belongs to the statement, so the bytes are copied out before it is
    // finalized. An empty blob comes back as a null pointer with size 0 and gives an empty vector.
    std::vector<std::uint8_t> blob(bytes, bytes + size);
    std::optional<PlistValue> value = decodePlistValue(blob);
    if (!value) {
      logf("settings {}: the stored value of \"{}\" is damaged and reads as absent", path_, key);
      return PlistValue();
    }
    return *value;
  }

  void setObject(const PlistValue& value, std::string_view key) override EXCLUDES(mu_) {
    MutexLock lock(mu_);
    // Keep the order of writes: older pending ones go first.
    if (!pending_.empty()) flushPending();
    // If the flush stopped early, the new value must queue as well. Say "a" = 1 is pending and "a"
    // = 2 were written directly: reads would still see 1, and the next flush would put 1 back over
    // 2. Queuing replaces the entry, so only the latest value for a key is kept.
    if (!pending_.empty() || !write(key, value)) {
      pending_.insert_or_assign(std::string(key), value);
    }
  }

  bool synchronize() override EXCLUDES(mu_) {
    MutexLock lock(mu_);
    // A store without a database returns false here even when nothing is pending.
    if (!ensureOpen()) return false;
    flushPending();
    return pending_.empty();
  }

 private:
  // ensureOpen retries an open that failed only because another process held a lock.
  bool ensureOpen() REQUIRES(mu_) {
    if (!db_ && retryOpen_) open();
    return db_ != nullptr;
  }

  // open connects and prepares the table; a failure leaves db_ null and the file as it was.
  void open() REQUIRES(mu_) {
    // sqlite3_open_v2 can hand back a connection even when it fails. It carries the error text,
    // and it must still be closed.
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db, static_cast<int>(options_.busyTimeout.count()));
      rc = exec(db, "PRAGMA journal_mode=WAL");
    }
    if (rc == SQLITE_OK) {
      rc = exec(db,
                "CREATE TABLE IF NOT EXISTS settings ("
                "key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID");
    }
    if (rc == SQLITE_OK) {
      // Reading the schema proves the file is a database we can use.
      rc = exec(db, "SELECT count(*) FROM settings WHERE 0");
    }
    if (rc != SQLITE_OK) {
      const bool busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
      // Report a lasting fault once; a lock is tried again at the next use.
      if (busy || !openFailureLogged_) {
        // The message is read from db, so this has to come before the close below.
        logf("settings {}: cannot open the database ({}); values written now are kept in memory{}",
             path_, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
             busy ? " until it can be opened" : " only");
      }
      openFailureLogged_ = true;
      // Any other fault clears the flag, which ends the attempts for the life of this store.
      retryOpen_ = busy;
      sqlite3_close_v2(db);
      return;
    }
    // Published only after every step succeeded, so a non-null db_ implies the table exists.
    db_ = db;
  }

  static int exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  }

  // Leaves pending_ alone: on false the caller must keep the value. An absent value deletes the
  // row, and deleting a key that has no row also counts as success.
  bool write(std::string_view key, const PlistValue& value) REQUIRES(mu_) {
    if (!ensureOpen()) return false;
    const bool remove = value.isAbsent();
    Statement statement(db_, remove ? "DELETE FROM settings WHERE key = ?1"
                                    : "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!statement.ok()) {
      logFailure("save", key, statement.rc());
      return false;
    }
    sqlite3_bind_text(statement.get(), 1, key.data(), static_cast<int>(key.size()),
                      SQLITE_TRANSIENT);
    std::vector<std::uint8_t> blob;
    if (!remove) {
      // Only the INSERT has a second parameter; the DELETE is complete with the key.
      blob = encodePlistValue(value);
      sqlite3_bind_blob(statement.get(), 2, blob.data(), static_cast<int>(blob.size()),
                        SQLITE_TRANSIENT);
    }
    // No transaction is open around it, so SQLITE_DONE means the change is committed.
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) {
      logFailure("save", key, rc);
      return false;
    }
    return true;
  }

  void flushPending() REQUIRES(mu_) {
    while (!pending_.empty()) {
      auto it = pending_.begin();
      // Stops at the first failure instead of trying the rest. With the default 2000 ms timeout
      // and a lock held elsewhere, five entries would otherwise block the caller for ten seconds.
      // An entry is erased only after its write succeeded.
      if (!write(it->first, it->second)) return;
      pending_.erase(it);
    }
  }

  void logFailure(std::string_view what, std::string_view key, int rc) REQUIRES(mu_) {
    logf("settings {}: could not {} \"{}\": {}", path_, what, key,
         db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
  }

  const std::string path_;
  const SqliteSettingsOptions options_;
  Mutex mu_;
  sqlite3* db_ GUARDED_BY(mu_) = nullptr;
  bool retryOpen_ GUARDED_BY(mu_) = false;
  bool openFailureLogged_ GUARDED_BY(mu_) = false;
  // Flushed in key order. std::less<> lets find() take a string_view without building a string.
  std::map<std::string, PlistValue, std::less<>> pending_ GUARDED_BY(mu_);
};

}  // namespace

std::shared_ptr<SettingsStore> openSqliteSettingsStore(const std::string& path,
                                                       SqliteSettingsOptions options) {
  return std::make_shared<SqliteSettingsStore>(path, options);
}

std::string settingsDataFolder() {
  // Used exactly as given, with no "kestrava" appended, unlike the two cases below. A variable set
  // to the empty string counts as unset.
  if (const char* dir = std::getenv("KESTRAVA_DATA_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return (fs::path(xdg) / "kestrava").string();
  }
  const char* home = std::getenv("HOME");
  return (fs::path(home && *home ? home : ".") / ".local" / "share" / "kestrava").string();
}

// '%' is itself escaped, so different identifiers cannot meet in one name: "a b" gives
// "suite.a%20b.sqlite3", while "a%20b" gives "suite.a%2520b.sqlite3".
std::optional<std::string> suiteFileName(std::string_view suite) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "suite.";
  for (const char ch : suite) {
    // Plain char may be signed. Without the cast, byte 0xE9 could be negative and index before
    // kHex; with it the byte becomes "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      name.push_back(ch);
    } else {
      name.push_back('%');
      name.push_back(kHex[c >> 4]);
      name.push_back(kHex[c & 0xF]);
    }
  }
  name += ".sqlite3";
  // Refused rather than cut short, since two long identifiers with the same beginning would then
  // share one database.
  if (name.size() > kMaxFileNameLength) return std::nullopt;
  return name;
}

// standard_ is opened through open(), which reads folder_ and options_, so it must stay declared
// after both.
SqliteSettingsStores::SqliteSettingsStores(std::string folder, SqliteSettingsOptions options)
    : folder_(std::move(folder)), options_(options), standard_(open("standard.sqlite3")) {}

std::shared_ptr<SettingsStore> SqliteSettingsStores::open(const std::string& fileName) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // Only logged: the open that follows fails by itself if the folder is really unusable, and that
  // store then works from memory.
  if (ec) logf("settings: cannot create the folder {}: {}", folder_, ec.message());
  return openSqliteSettingsStore((fs::path(folder_) / fileName).string(), options_);
}

std::shared_ptr<SettingsStore> SqliteSettingsStores::standardUserDefaults() {
  return standard_;
}

// Each call for a named suite opens a new store with its own connection. Two stores of one suite
// meet only in the database, so neither sees what is pending in the other.
std::shared_ptr<SettingsStore> SqliteSettingsStores::initWithSuiteName(std::string_view suite) {
  if (suite.empty()) return standard_;
  std::optional<std::string> fileName = suiteFileName(suite);
  if (!fileName) {
    logf("settings: suite identifier of {} bytes is too long to store; kept in memory only",
         suite.size());
    return openSqliteSettingsStore("", options_);
  }
  return open(*fileName);
}

// The standard store's destructor, with its last flush, does not run at exit. Values still pending
// then reach the disk only through an earlier write or synchronize.
std::shared_ptr<SettingsStores> platformSettingsStores() {
  // Never destroyed: settings may still be written from other threads while the process ends.
  static const auto* const stores = new std::shared_ptr<SettingsStores>(
      std::make_shared<SqliteSettingsStores>(settingsDataFolder()));
  return *stores;
}

}  // namespace kestrava
