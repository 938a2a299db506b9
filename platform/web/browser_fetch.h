// The browser's fetch behind PageFetch: each GET with an abort signal for its time-out, the body
// read as it streams in and cut off at its cap.
#pragma once

#include <memory>

#include "platform/web/page_fetch.h"

namespace kestrava {

// browserFetch is the page's fetch, one for the module. Redirects are not followed (as on
// Linux); an answer the page may not read (another origin without CORS) is a failure.
std::shared_ptr<PageFetch> browserFetch();

}  // namespace kestrava
