// What every fuzz target shares: a log sink that drops lines (readers log each refusal, and the
// fuzzer feeds millions), a check that stops the run when a property fails, and a comparison of
// values that a read and a write must keep.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/log.h"
#include "core/plist_json.h"
#include "core/plist_value.h"

namespace kestrava::fuzz {

class DiscardingLogSink final : public LogSink {
 public:
  void write(std::string_view) override {}
};

// quietLog installs the discarding sink once, on the first input.
inline void quietLog() {
  static const bool installed = [] {
    setLogSink(std::make_shared<DiscardingLogSink>());
    return true;
  }();
  (void)installed;
}

// check aborts with what failed, so that libFuzzer keeps the input as a crash.
inline void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// sameValue compares two values as the tagged JSON writes them: a real that is not a number
// equals nothing under ==, itself included, but reads back as the same text.
inline bool sameValue(const PlistValue& a, const PlistValue& b) {
  return dumpJson(toTaggedJson(a)) == dumpJson(toTaggedJson(b));
}

}  // namespace kestrava::fuzz
