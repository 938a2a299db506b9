// The HttpClient of the page: each GET through the page's fetch, every completion on a runner of
// the client's own on the page's loop.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/http/http_client.h"
#include "platform/web/page_event_loop.h"
#include "platform/web/page_fetch.h"

namespace kestrava {

struct PageHttpOptions {
  // totalTimeout bounds the whole request (the page gives no separate bound for the connection).
  std::chrono::milliseconds totalTimeout{30'000};
};

// makePageHttpClient makes a client whose requests go through fetch and whose completions run in
// order on a PageTaskRunner of its own ("HTTP completions") on loop. The results are the Linux
// client's: an answer outside 200 to 299 is kHttpStatus, a body over the cap kTooLarge, a late
// one kTimeOut, no answer kTransport; every message names the url without its query. Destroying
// the client cancels the requests in flight (their completions run with kCancelled, before the
// destructor returns unless it runs in one of the client's own completions). REQUIRES: loop
// and fetch outlive the client; used on the page's thread.
std::shared_ptr<HttpClient> makePageHttpClient(PageEventLoop& loop,
                                               std::shared_ptr<PageFetch> fetch,
                                               PageHttpOptions options = {});

// percentEncoded writes each byte of text other than ASCII letters, digits, '-', '.', '_' and
// '~' as %XX, as a request's query values are sent.
std::string percentEncoded(std::string_view text);

}  // namespace kestrava
