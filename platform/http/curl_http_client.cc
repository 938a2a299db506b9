// The libcurl HTTP client: one worker thread drives every transfer through a multi handle; the
// completions run on a serial task runner of the client's.
#include "platform/http/curl_http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/mutex.h"
#include "core/serial_task_runner.h"

namespace kestrava {
namespace {

// How long the worker sleeps in curl_multi_poll when nothing wakes it; only bounds how often an
// idle worker looks around.
constexpr int kPollMilliseconds = 1000;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  HttpRequest request;
  HttpClient::Completion completion;
  std::string address;  // url with the encoded query: never logged
  std::string body;
  bool tooLarge = false;
  char error[CURL_ERROR_SIZE] = {};
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (n > transfer->request.maxBodyBytes - transfer->body.size()) {
    transfer->tooLarge = true;
    transfer->body.clear();
    return 0;  // anything short of n makes curl end the transfer with CURLE_WRITE_ERROR
  }
  transfer->body.append(data, n);
  return n;
}

// Engine is the state the worker thread shares with the client. Completions go to the client's
// runner, never run on the worker, so the worker never waits on a completion.
class Engine {
 public:
  Engine(CurlHttpOptions options, std::shared_ptr<SerialTaskRunner> completions)
      : options_(options), completions_(std::move(completions)), multi_(curl_multi_init()) {}
  ~Engine() {
    if (multi_) curl_multi_cleanup(multi_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void enqueue(std::unique_ptr<Transfer> transfer) EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (!finished_) {
        pending_.push_back(std::move(transfer));
        transfer = nullptr;
      }
    }
    if (transfer) {
      // Only when get races with the client's destruction: nobody is left to run it later.
      complete(*transfer, cancelled(*transfer));
      return;
    }
    curl_multi_wakeup(multi_);
  }

  void stop() EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
  }

  void run() EXCLUDES(mu_) {
    while (true) {
      std::deque<std::unique_ptr<Transfer>> arrived;
      bool stopping = false;
      {
        MutexLock lock(mu_);
        arrived.swap(pending_);
        stopping = stopping_;
      }
      if (stopping) {
        for (auto& transfer : arrived) complete(*transfer, cancelled(*transfer));
        break;
      }
      for (auto& transfer : arrived) begin(std::move(transfer));
      int running = 0;
      curl_multi_perform(multi_, &running);
      collectFinished();
      curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
    }
    cancelActive();
    // Requests that came while the active ones were cancelled.
    while (true) {
      std::deque<std::unique_ptr<Transfer>> late;
      {
        MutexLock lock(mu_);
        if (pending_.empty()) {
          finished_ = true;
          break;
        }
        late.swap(pending_);
      }
      for (auto& transfer : late) complete(*transfer, cancelled(*transfer));
    }
  }

 private:
  static HttpResult cancelled(const Transfer& transfer) {
    return HttpResult::failure(
        HttpFailure::kCancelled,
        fmt::format("GET {}: cancelled, the HTTP client shut down", transfer.request.url));
  }

  void complete(Transfer& transfer, HttpResult result) {
    if (!transfer.completion) return;
    completions_->post(
        [completion = std::move(transfer.completion), result = std::move(result)]() mutable {
          runGuarded("HTTP completion", [&] { completion(std::move(result)); });
        });
  }

  void begin(std::unique_ptr<Transfer> transfer) {
    CURL* easy = curl_easy_init();
    if (!easy) {
      complete(*transfer, HttpResult::failure(HttpFailure::kTransport,
                                              fmt::format("GET {}: out of memory starting the "
                                                          "request",
                                                          transfer->request.url)));
      return;
    }
    transfer->address = transfer->request.url;
    char separator = transfer->address.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : transfer->request.query) {
      // Length 0 would make curl measure the text itself; the empty text gives "" either way.
      char* encoded = curl_easy_escape(easy, value.c_str(), static_cast<int>(value.size()));
      transfer->address += separator;
      transfer->address += name;
      transfer->address += '=';
      if (encoded) transfer->address += encoded;
      curl_free(encoded);
      separator = '&';
    }
    curl_easy_setopt(easy, CURLOPT_URL, transfer->address.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(transfer->request.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    if (const CURLMcode added = curl_multi_add_handle(multi_, easy); added != CURLM_OK) {
      curl_easy_cleanup(easy);
      complete(*transfer, HttpResult::failure(HttpFailure::kTransport,
                                              fmt::format("GET {}: {}", transfer->request.url,
                                                          curl_multi_strerror(added))));
      return;
    }
    active_.emplace(easy, std::move(transfer));
  }

  void collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      auto found = active_.find(easy);
      curl_multi_remove_handle(multi_, easy);
      if (found == active_.end()) {
        curl_easy_cleanup(easy);
        continue;
      }
      std::unique_ptr<Transfer> transfer = std::move(found->second);
      active_.erase(found);
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_cleanup(easy);
      complete(*transfer, outcome(*transfer, code, status));
    }
  }

  HttpResult outcome(Transfer& transfer, CURLcode code, long status) const {
    const std::string& url = transfer.request.url;
    if (code == CURLE_OK) {
      return HttpResult::fromAnswer(transfer.request, static_cast<int>(status),
                                    std::move(transfer.body));
    }
    if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && transfer.tooLarge)) {
      return HttpResult::failure(HttpFailure::kTooLarge,
                                 fmt::format("GET {}: the answer is longer than {} bytes", url,
                                             transfer.request.maxBodyBytes));
    }
    const std::string detail = withoutQuery(
        transfer.error[0] ? transfer.error : curl_easy_strerror(code), transfer.address);
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return HttpResult::failure(HttpFailure::kTimeOut,
                                 fmt::format("GET {}: timed out ({})", url, detail));
    }
    return HttpResult::failure(HttpFailure::kTransport, fmt::format("GET {}: {}", url, detail));
  }

  void cancelActive() {
    for (auto& [easy, transfer] : active_) {
      curl_multi_remove_handle(multi_, easy);
      curl_easy_cleanup(easy);
      complete(*transfer, cancelled(*transfer));
    }
    active_.clear();
  }

  const CurlHttpOptions options_;
  const std::shared_ptr<SerialTaskRunner> completions_;
  CURLM* const multi_;

  Mutex mu_;
  std::deque<std::unique_ptr<Transfer>> pending_ GUARDED_BY(mu_);
  bool stopping_ GUARDED_BY(mu_) = false;
  bool finished_ GUARDED_BY(mu_) = false;

  // Worker thread only.
  std::map<CURL*, std::unique_ptr<Transfer>> active_;
};

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlHttpOptions options)
      : completions_(std::make_shared<SerialTaskRunner>("HTTP completions")),
        engine_(std::make_shared<Engine>(options, completions_)),
        worker_([engine = engine_] { engine->run(); }) {}

  ~CurlHttpClient() override {
    engine_->stop();
    // The worker never runs a completion, so it can always be waited for; once it has ended,
    // every request has its completion queued (the ones in flight as cancelled).
    worker_.join();
    if (completions_->runsTasksOnCurrentThread()) {
      // Destroyed by one of its own completions: the queued ones still run after it, and the
      // last task lets the runner go.
      completions_->post([runner = completions_] { runner->quit(); });
    } else {
      completions_->stop();
    }
  }

  void get(HttpRequest request, Completion completion) override {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    engine_->enqueue(std::move(transfer));
  }

 private:
  std::shared_ptr<SerialTaskRunner> completions_;
  std::shared_ptr<Engine> engine_;
  std::thread worker_;
};

}  // namespace

std::shared_ptr<HttpClient> makeCurlHttpClient(CurlHttpOptions options) {
  initialiseCurlOnce();
  if (options.connectTimeout.count() <= 0)
    options.connectTimeout = CurlHttpOptions{}.connectTimeout;
  if (options.totalTimeout.count() <= 0) options.totalTimeout = CurlHttpOptions{}.totalTimeout;
  return std::make_shared<CurlHttpClient>(options);
}

}  // namespace kestrava
