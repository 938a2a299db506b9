// The HttpClient of the Linux watch: libcurl's multi interface on one worker thread, completions
// on a runner of their own.
#pragma once

#include <chrono>
#include <memory>

#include "core/http/http_client.h"

namespace kestrava {

struct CurlHttpOptions {
  // connectTimeout bounds name resolution and the connection (TLS handshake included);
  // totalTimeout bounds the whole request. Neither may be zero (zero would mean "no limit").
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds totalTimeout{30'000};
};

// makeCurlHttpClient starts a client with one worker thread that runs every request (any number
// at once, through curl's multi interface) and a serial task runner of its own, on a second
// thread, that runs every completion in order. TLS certificates and host names are verified
// against the system's authorities; redirects are not followed; only http and https are spoken.
// Destroying the client cancels the requests in flight (their completions run with kCancelled)
// and ends both threads.
std::shared_ptr<HttpClient> makeCurlHttpClient(CurlHttpOptions options = {});

}  // namespace kestrava
