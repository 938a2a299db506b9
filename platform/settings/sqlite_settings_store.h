// Settings stores in SQLite: one database file per suite under the application's data folder,
// shared safely by every process of the app group.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings_store.h"
#include "platform/settings/platform_settings.h"  // on Linux, stores in settingsDataFolder()

namespace kestrava {

struct SqliteSettingsOptions {
  // How long a write waits for another process's lock before it is kept for a later synchronize.
  std::chrono::milliseconds busyTimeout{2000};
};

// openSqliteSettingsStore opens (creating when needed) the database at path. Every write goes to
// disk at once. A database that cannot be opened or read is logged once and left untouched; the
// store then keeps what is written in memory for the life of the process. A write that fails (a
// lock held past the timeout, a full disk) is logged and kept in memory, readable, and written
// again by the next write or synchronize. An empty path gives a store kept in memory only. Never
// null.
std::shared_ptr<SettingsStore> openSqliteSettingsStore(const std::string& path,
                                                       SqliteSettingsOptions options = {});

// settingsDataFolder is where the settings live: $KESTRAVA_DATA_DIR when set, else
// $XDG_DATA_HOME/kestrava, else ~/.local/share/kestrava.
std::string settingsDataFolder();

// suiteFileName is the database file name of a suite: "suite.<id>.sqlite3", with every byte of
// the identifier outside [A-Za-z0-9._-] written as %XX, so no identifier can leave the folder.
// Nothing for an identifier too long for a file name.
std::optional<std::string> suiteFileName(std::string_view suite);

// SqliteSettingsStores opens the standard settings ("standard.sqlite3", one store for the
// process) and suites in folder, creating the folder when needed.
class SqliteSettingsStores final : public SettingsStores {
 public:
  explicit SqliteSettingsStores(std::string folder, SqliteSettingsOptions options = {});
  std::shared_ptr<SettingsStore> standardUserDefaults() override;
  std::shared_ptr<SettingsStore> initWithSuiteName(std::string_view suite) override;

 private:
  std::shared_ptr<SettingsStore> open(const std::string& fileName);

  const std::string folder_;
  const SqliteSettingsOptions options_;
  const std::shared_ptr<SettingsStore> standard_;
};

}  // namespace kestrava
