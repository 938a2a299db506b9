// The memory the simulator's libraries cost by themselves: a process that links what kestrava-sim
// links (ICU, libcurl, SQLite, libplist, cpp-httplib), touches each so that it is loaded and
// loads the ICU data the watch's texts use, then prints its peak resident size.
#include <curl/curl.h>
#include <httplib.h>
#include <plist/plist.h>
#include <sqlite3.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "text/new_common.h"
#include "text/posix_date_formatter.h"
#include "text/time_zones.h"

namespace {

// peakResidentKiB is the process's high-water mark of resident memory (VmHWM), or -1.
long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);

  sqlite3* db = nullptr;
  const bool sqliteOpened = sqlite3_open(":memory:", &db) == SQLITE_OK;
  sqlite3_close(db);

  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "key", plist_new_string("value"));
  char* bin = nullptr;
  uint32_t binLength = 0;
  plist_to_bin(dict, &bin, &binLength);
  plist_to_bin_free(bin);
  plist_free(dict);

  // A server object, not listening: cpp-httplib's shared library and its own dependencies.
  httplib::Server server;

  // The ICU data every screen uses: the POSIX locale's date patterns, the zone tables and the
  // character properties.
  // A spelling outside the canonical one, so that ICU's parser runs.
  const auto shown = kestrava::NewCommon::stringtodatetimestring("03/15/2024 2:05:59 PM");
  auto formatter = kestrava::PosixDateFormatter::initWithLocale();
  formatter->setTimeZone(*kestrava::timeZoneWithAbbreviation("EST"));
  formatter->setDateFormat("EEEE dd MMMM yyyy HH:mm zzzz");
  const std::string now = formatter->stringFromDate(kestrava::PlistDate{0});
  const bool space = u_charType(0x00A0) == U_SPACE_SEPARATOR;

  const bool loaded = curl != nullptr && sqliteOpened && binLength > 0 && !now.empty() && space &&
                      server.is_valid();
  (void)shown;
  std::printf("{\"peak_rss_kib\": %ld, \"libraries_loaded\": %s}\n", peakResidentKiB(),
              loaded ? "true" : "false");
  curl_global_cleanup();
  return loaded ? 0 : 1;
}
