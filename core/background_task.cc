// The far-off snapshot expiration.
#include "core/background_task.h"

namespace kestrava {

PlistDate distantFuture() {
  // 4001-01-01T00:00:00Z: 63113904000 s after 2001-01-01, which is 978307200 s after 1970.
  constexpr std::int64_t kSeconds = 978307200LL + 63113904000LL;
  return PlistDate{kSeconds * 1000000LL};
}

}  // namespace kestrava
