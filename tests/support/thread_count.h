// threadCount: how many threads the test's process runs now, for tests of code that starts
// threads, or leaves one to end on its own.
#pragma once

#include <dirent.h>

#include <cstddef>

namespace kestrava::test_support {

inline std::size_t threadCount() {
  std::size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

}  // namespace kestrava::test_support
