// Status and the guard's log line.
#include "core/status.h"

#include <exception>

#include "core/log.h"

namespace kestrava {

// Failure text grows from the outside in: "locked" given the context "settings" and then "start"
// reads "start: settings: locked".
Status Status::withContext(std::string_view context) const {
  if (ok()) return *this;
  return Status::error(fmt::format("{}: {}", context, *message_));
}

namespace detail {

const std::string& emptyMessage() {
  static const std::string empty;
  return empty;
}

std::string describeCurrentException() {
  try {
    // Rethrows the exception being handled to sort it by type; with none in flight, this would
    // terminate the process.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

void logGuardFailure(std::string_view where, std::string_view what) {
  if (what.empty()) {
    logf("{} failed", where);
  } else {
    logf("{} failed: {}", where, what);
  }
}

}  // namespace detail
}  // namespace kestrava
