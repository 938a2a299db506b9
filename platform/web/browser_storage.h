// The browser's localStorage behind PageStorage.
#pragma once

#include <memory>

#include "platform/web/page_storage.h"

namespace kestrava {

// browserStorage is the page's localStorage (globalThis.localStorage, looked up at each call, so
// a page or a test may install one late). Where there is none (node, a file:// page with storage
// turned off) or it refuses (the quota, a privacy mode), the call fails with the page's words.
std::shared_ptr<PageStorage> browserStorage();

}  // namespace kestrava
