// Bundles on folders: resources, lookups with the platform's missing-key rule, the main bundle's
// fallback to English, and the shipped string tables.
#include "platform/bundle/folder_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "core/testing/memory_settings_store.h"
#include "platform/bundle/strings_file.h"
#include "text/localize_manager.h"

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Every key the watch looks up, and the titles the interface layout shows.
const char* const kKeys[] = {
    "ATNoInternet", "AMNoInternet", "WatchMsg", "WatchLogoutMsg", "EventSuccess", "PushAllocation",
    "PushDeallocation", "NoOrdersMessage", "Menuitem1", "Menuitem1a", "Menuitem2", "Menuitem2a",
    "ClockinHeader", "MealMessage", "Information", "NoStartedTaskMessage", "Start", "Stop",
    "Accept", "Reject", "Complete", "Release", "PromisedDate", "Worksite", "SegmentText",
    "SegmentClockInMessage", "EventConfirmation", "AcceptMessage", "RejectMessage",
    "CompleteMessage", "ReleaseMessage",
    // Interface layout titles.
    "Menu", "Menuitem3", "Menuitem4", "Previous", "Next", "Complaint", "Cause", "Correction",
    "Coverage", "General", "Append", "Replace", "Clear", "Save", "Reset"};

// The parameter is a language code as it stands in the folder name, so the same checks run once
// for each shipped language and a failure names the language.
class ShippedTable : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedTable, HoldsEveryKeyAndParsesCleanly) {
  const std::string path =
      (fs::path(resourcesFolder()) / (std::string(GetParam()) + ".lproj") / "Localizable.strings")
          .string();
  // Checked before loading, so that an absent table is reported by its path and not as a long run
  // of absent keys.
  ASSERT_TRUE(fs::exists(path)) << path;
  ScopedLogCapture log;
  const StringsFile file = loadStringsFile(path);
  // The streamed operands are evaluated only when the expectation fails, that is when error holds
  // a value, so reading its line here is valid.
  EXPECT_FALSE(file.error.has_value()) << path << ":" << file.error->line;
  for (const char* key : kKeys) {
    auto it = file.entries.find(key);
    // This has to be an ASSERT, because the next line dereferences the iterator. It ends the test
    // for this language at the first absent key.
    ASSERT_NE(it, file.entries.end()) << GetParam() << " lacks " << key;
    EXPECT_FALSE(it->second.empty()) << GetParam() << " " << key;
  }
  // The loop has found every listed key, so equal counts leave no room for an extra one. This
  // relies on kKeys having no duplicates: a repeated key would raise its size without adding an
  // entry.
  EXPECT_EQ(file.entries.size(), std::size(kKeys)) << GetParam() << " has keys no one uses";
  const std::string& promised = file.entries.at("PromisedDate");
  EXPECT_EQ(promised.back(), ' ') << "the promised-date label runs into the date";
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedTable, ::testing::Values("en", "ja", "fr-CA", "es-MX"),
                         [](const auto& param) {
                           // GoogleTest allows only letters, digits and underscores in a
                           // parameterized test's name, so fr-CA becomes fr_CA.
                           std::string name = param.param;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

TEST(ShippedTables, TranslateTheBaseTexts) {
  FolderBundles bundles(resourcesFolder());
  // Each lookup takes two steps: the main bundle finds the language's lproj folder, then that
  // folder is opened as a bundle of its own. An absent key would come back as the key, so it would
  // show up in the failed comparison.
  auto text = [&](const char* code, const char* key) {
    auto path = bundles.mainBundle()->pathForResource(code, "lproj");
    EXPECT_TRUE(path.has_value()) << code;
    return bundles.bundleWithPath(path.value_or(""))->localizedStringForKey(key, "", "");
  };
  EXPECT_EQ(text("en", "Menuitem1"), "Clock In");
  EXPECT_EQ(text("en", "Menuitem1a"), "Clock Out");
  EXPECT_EQ(text("en", "ATNoInternet"), "No Internet");
  EXPECT_EQ(text("ja", "Start"), "開始");
  EXPECT_EQ(text("fr-CA", "Accept"), "Accepter");
  EXPECT_EQ(text("es-MX", "Release"), "Liberar");
}

// A scratch resources folder for one test.
class ScratchFolder {
 public:
  ScratchFolder() {
    // The process id keeps test processes running side by side apart, and the counter keeps
    // folders within one process apart: the first two in process 4711 end in 4711-0 and 4711-1.
    root_ = fs::temp_directory_path() /
            ("kestrava-bundle-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(root_);
  }
  ~ScratchFolder() { fs::remove_all(root_); }
  void write(const std::string& relative, const std::string& content) {
    fs::create_directories((root_ / relative).parent_path());
    // Binary mode keeps the bytes and line ends as given. The temporary stream closes at the end
    // of the statement, so a bundle opened next reads the whole content.
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }
  std::string path() const { return root_.string(); }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

TEST(FolderBundle, FindsResourcesInsideItselfOnly) {
  ScratchFolder folder;
  folder.write("fr-CA.lproj/Localizable.strings", "\"a\" = \"b\";");
  folder.write("secret.txt", "x");
  auto bundle = openFolderBundle(folder.path());
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->pathForResource("fr-CA", "lproj"),
            std::optional<std::string>((fs::path(folder.path()) / "fr-CA.lproj").string()));
  EXPECT_FALSE(bundle->pathForResource("de", "lproj").has_value());
  EXPECT_FALSE(bundle->pathForResource("..", "").has_value());
  // With the type added this path leads to secret.txt, which exists, so the refusal comes from the
  // shape of the name and not from an absent file.
  EXPECT_FALSE(bundle->pathForResource("fr-CA.lproj/../secret", "txt").has_value());
  // An empty name finds nothing, although a folder of that type is present.
  EXPECT_FALSE(bundle->pathForResource("", "lproj").has_value());
  EXPECT_EQ(openFolderBundle((fs::path(folder.path()) / "missing").string()), nullptr);
}

TEST(FolderBundle, MissingKeyGivesValueOrKey) {
  ScratchFolder folder;
  folder.write("Localizable.strings", "\"Start\" = \"Go\";");
  folder.write("Other.strings", "\"Start\" = \"Begin\";");
  auto bundle = openFolderBundle(folder.path());
  // The arguments are the key, the value to use if it is absent, and the table. An empty table
  // name reads Localizable.
  EXPECT_EQ(bundle->localizedStringForKey("Start", "", ""), "Go");
  EXPECT_EQ(bundle->localizedStringForKey("Start", "", "Other"), "Begin");
  // An absent key gives the passed value, or the key itself when that value is empty.
  EXPECT_EQ(bundle->localizedStringForKey("Nope", "", ""), "Nope");
  EXPECT_EQ(bundle->localizedStringForKey("Nope", "Fallback", ""), "Fallback");
  // An absent table acts like an absent key, and so does a table name that climbs out of the
  // folder: both give Start, not Go.
  EXPECT_EQ(bundle->localizedStringForKey("Start", "", "Missing"), "Start");
  EXPECT_EQ(bundle->localizedStringForKey("Start", "", "../Localizable"), "Start");
}

TEST(FolderBundle, BrokenTableIsLoggedWithFileAndLineAndKeepsWhatCameBefore) {
  ScratchFolder folder;
  folder.write("Localizable.strings", "\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";\n");
  auto bundle = openFolderBundle(folder.path());
  // Capturing after the bundle is opened is early enough, because the table is read at the first
  // lookup.
  ScopedLogCapture log;
  EXPECT_EQ(bundle->localizedStringForKey("a", "", ""), "1");
  EXPECT_EQ(bundle->localizedStringForKey("c", "", ""), "c");
  const std::string where = (fs::path(folder.path()) / "Localizable.strings").string() + ":3:";
  EXPECT_TRUE(log.sink().contains(where)) << "expected a log line naming " << where;
  // The table is read once, so the fault is reported once.
  EXPECT_EQ(log.sink().lines().size(), 1u);
}

TEST(FolderBundles, MainBundleFallsBackToTheEnglishTable) {
  ScratchFolder folder;
  folder.write("en.lproj/Localizable.strings", "\"Start\" = \"Start\";");
  FolderBundles bundles(folder.path());
  EXPECT_EQ(bundles.mainBundle()->localizedStringForKey("Start", "", ""), "Start");
  // The fallback belongs to the main bundle: a language folder asked for by path and not there
  // gives null, not English.
  EXPECT_EQ(bundles.bundleWithPath((fs::path(folder.path()) / "ja.lproj").string()), nullptr);
}

TEST(FolderBundles, MissingResourcesFolderIsLoggedAndShowsKeys) {
  // The capture must exist before the bundles do, since the absent folder is logged while they are
  // constructed.
  ScopedLogCapture log;
  FolderBundles bundles("/nonexistent/kestrava-resources");
  EXPECT_TRUE(log.sink().contains("/nonexistent/kestrava-resources"));
  // mainBundle still returns a usable object here, so callers get the key back and need no null
  // check.
  EXPECT_EQ(bundles.mainBundle()->localizedStringForKey("Start", "", ""), "Start");
  EXPECT_FALSE(bundles.mainBundle()->pathForResource("en", "lproj").has_value());
}

// The name is captured by value because the returned functions outlive the parameter. The second
// function gives an empty list, leaving current as the only language supplied.
LocaleSource localeOf(std::string current) {
  return LocaleSource{[current] { return current; }, [] { return std::vector<std::string>{}; }};
}

TEST(FolderBundles, ManagerReadsTheShippedTableOfTheLocale) {
  auto settings = std::make_shared<MemorySettingsStores>();
  // No shipped folder is called ja_JP, so the manager has to get from that locale to the ja table.
  LocalizeManager manager(LocalizeManager::Environment{
      std::make_shared<FolderBundles>(resourcesFolder()), settings, localeOf("ja_JP")});
  EXPECT_EQ(manager.localizedStringForKey("Start"), "開始");
  EXPECT_EQ(manager.localizedStringForKey("NotAKey"), "NotAKey");
}

TEST(FolderBundles, ManagerWithoutTheChosenFolderReadsTheMainBundle) {
  ScratchFolder folder;
  folder.write("en.lproj/Localizable.strings", "\"Menuitem1\" = \"Clock In\";");
  auto settings = std::make_shared<MemorySettingsStores>();
  ScopedLogCapture log;
  LocalizeManager manager(LocalizeManager::Environment{
      std::make_shared<FolderBundles>(folder.path()), settings, localeOf("fr_CA")});
  // Checked before any lookup: the manager looks for the language folder while it is constructed.
  EXPECT_TRUE(log.sink().contains(
      "lproj files not found on project directory. \n Hint:Localize your strings file"));
  EXPECT_EQ(manager.localizedStringForKey("Menuitem1"), "Clock In");
  // The choice is stored even though its folder is absent, with fr_CA written as fr-CA: a list of
  // one in the standard store, a plain string in the suite.
  EXPECT_EQ(settings->standard()->objectForKey("AppleLanguages"),
            PlistValue(PlistArray::make({PlistValue("fr-CA")})));
  EXPECT_EQ(settings->suite("group.Morvane.Kestrava")->objectForKey("languageCode"),
            PlistValue("fr-CA"));
}

}  // namespace
}  // namespace kestrava
