// What the phone link costs: writing and reading frames (a page of twenty orders, a 16 MiB
// frame), a request's round trip between the two ends of the socket against a raw Unix-socket
// ping-pong of the same bytes, and the spread of round trips paced at 1,000 a second.
#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/phone_link/link_io.h"
#include "platform/phone_link/socket_phone_peer.h"
#include "platform/phone_link/socket_phone_session.h"
#include "platform/phone_link/wire_codec.h"

namespace kestrava::phone_link {
namespace {

using Bytes = std::vector<std::uint8_t>;

PlistDictionaryPtr orderNumbered(int i, const std::string& description) {
  return PlistDictionary::make({
      {"ServiceOrderNo", "SO-" + std::to_string(40000 + i)},
      {"ServiceOrderSegmentNo", std::to_string(i % 3 + 1)},
      {"Action", "Accepted"},
      {"IsSegmentStarted", "false"},
      {"ServiceOrderStatus", "Open"},
      {"EstimatedStartTime", "2024-06-11T08:30:00"},
      {"EstimatedEndTime", "2024-06-11T11:00:00"},
      {"EstimatedStartTimeString", "06/11/2024 08:30:00 AM"},
      {"EstimatedEndTimeString", "06/11/2024 11:00:00 AM"},
      {"PromiseDate", "06/14/2024"},
      {"JobDescription", description},
      {"ModelDescription", "Excavator 320 GC"},
      {"Customer", "Durand Travaux Publics"},
      {"WorksiteAddress", PlistDictionary::make({{"City", "Lyon"}, {"State", "ARA"}})},
      {"DisplayWorksiteAddress", "12 rue de la Gare, 69002 Lyon"},
      {"TotalRecords", "45"},
  });
}

PlistDictionaryPtr pageOfOrders() {
  std::vector<PlistValue> orders;
  for (int i = 0; i < 20; ++i) {
    orders.emplace_back(orderNumbered(i, "Replace the hydraulic pump seal and test under load"));
  }
  return PlistDictionary::make({{"Orders", PlistArray::make(std::move(orders))}});
}

const PlistDictionaryPtr kRequest =
    PlistDictionary::make({{"ServiceCall", "GetServiceOrders"}, {"PageIndex", "1"}});

PlistDictionaryPtr replyFor(bool page) {
  return page ? pageOfOrders() : PlistDictionary::make();
}

void BM_EncodePageFrame(benchmark::State& state) {
  const MessageEnvelope envelope{1, true, pageOfOrders()};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto frame = encodeFrame(envelope);
    bytes = frame.value().size();
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodePageFrame);

void BM_DecodePageFrame(benchmark::State& state) {
  const auto frame = encodeFrame(MessageEnvelope{1, true, pageOfOrders()}).value();
  const std::span payload = std::span(frame).subspan(kFrameHeaderBytes);
  for (auto _ : state) {
    auto envelope = decodeEnvelope(payload);
    benchmark::DoNotOptimize(envelope);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_DecodePageFrame);

// libplist alone on the same page: writing a node tree already built, and reading the bytes into
// a tree that is then freed. The link's codec cannot be faster than these, since libplist writes
// and reads the format.
void BM_LibplistOnlyWritePage(benchmark::State& state) {
  const auto frame = encodeFrame(MessageEnvelope{1, true, pageOfOrders()}).value();
  plist_t tree = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(frame.data() + kFrameHeaderBytes),
                 static_cast<std::uint32_t>(frame.size() - kFrameHeaderBytes), &tree);
  for (auto _ : state) {
    char* bin = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(tree, &bin, &length);
    benchmark::DoNotOptimize(bin);
    plist_to_bin_free(bin);
  }
  plist_free(tree);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * (frame.size() - kFrameHeaderBytes)));
}
BENCHMARK(BM_LibplistOnlyWritePage);

void BM_LibplistOnlyReadPage(benchmark::State& state) {
  const auto frame = encodeFrame(MessageEnvelope{1, true, pageOfOrders()}).value();
  for (auto _ : state) {
    plist_t tree = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(frame.data() + kFrameHeaderBytes),
                   static_cast<std::uint32_t>(frame.size() - kFrameHeaderBytes), &tree);
    benchmark::DoNotOptimize(tree);
    plist_free(tree);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * (frame.size() - kFrameHeaderBytes)));
}
BENCHMARK(BM_LibplistOnlyReadPage);

// A frame just under the 16 MiB limit: orders with unique texts, as a large answer holds.
void BM_DecodeLargeFrame(benchmark::State& state) {
  const std::string filler(600, 'x');
  auto frameOf = [&](int count) {
    std::vector<PlistValue> orders;
    for (int i = 0; i < count; ++i)
      orders.emplace_back(orderNumbered(i, filler + std::to_string(i)));
    return encodeFrame(
        MessageEnvelope{1, true, PlistDictionary::make({{"Orders", PlistArray::make(orders)}})});
  };
  // Sized from a sample of a thousand orders, to land just under the limit.
  const std::size_t perThousand = frameOf(1000).value().size();
  auto count = static_cast<int>((kMaxFrameBytes - kMaxFrameBytes / 32) * 1000 / perThousand);
  auto encoded = frameOf(count);
  for (int tries = 0; !encoded.ok() && tries < 5; ++tries) {
    count -= count / 16;  // wider references took more than the sample showed
    encoded = frameOf(count);
  }
  if (!encoded.ok()) {
    state.SkipWithError(encoded.message().c_str());
    return;
  }
  const Bytes frame = std::move(encoded).value();
  const std::span payload = std::span(frame).subspan(kFrameHeaderBytes);
  state.counters["frame_MiB"] = static_cast<double>(payload.size()) / (1024.0 * 1024.0);
  for (auto _ : state) {
    auto envelope = decodeEnvelope(payload);
    if (!envelope.ok()) state.SkipWithError(envelope.message().c_str());
    benchmark::DoNotOptimize(envelope);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_DecodeLargeFrame)->Unit(benchmark::kMillisecond);

// The baseline of a round trip: two threads on a Unix-socket pair exchange frames of the
// byte sizes the link's request and reply take, with nothing else done.
void BM_RawUnixPingPong(benchmark::State& state, bool page) {
  const Bytes request = encodeFrame(MessageEnvelope{1, true, kRequest}).value();
  const Bytes reply = encodeFrame(ReplyEnvelope{1, replyFor(page)}).value();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  UniqueFd watch(fds[0]);
  UniqueFd phone(fds[1]);
  auto sendAll = [](int fd, const Bytes& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  auto receiveAll = [](int fd, Bytes& buffer) {
    for (std::size_t done = 0; done < buffer.size();) {
      const ssize_t n = recv(fd, buffer.data() + done, buffer.size() - done, 0);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  std::thread answering([&] {
    Bytes in(request.size());
    while (receiveAll(phone.get(), in) && sendAll(phone.get(), reply)) {
    }
  });
  Bytes in(reply.size());
  for (auto _ : state) {
    if (!sendAll(watch.get(), request) || !receiveAll(watch.get(), in)) {
      state.SkipWithError("the raw socket broke");
      break;
    }
  }
  shutdown(watch.get(), SHUT_RDWR);
  answering.join();
}
BENCHMARK_CAPTURE(BM_RawUnixPingPong, empty, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawUnixPingPong, page20, true)->Unit(benchmark::kMicrosecond);

// Link: a phone answering every request with reply, and a watch session connected to it.
class Link {
 public:
  explicit Link(PlistDictionaryPtr reply) {
    folder_ = (std::filesystem::temp_directory_path() / "kestrava-bench-XXXXXX").string();
    if (mkdtemp(folder_.data()) == nullptr) return;
    SocketPeerOptions peerOptions;
    peerOptions.socketPath = folder_ + "/phone.sock";
    peerOptions.answerOnIoThread = true;  // the handler below answers at once
    auto peer = SocketPhonePeer::listen(peerOptions);
    if (!peer.ok()) return;
    peer_ = peer.value();
    peer_->setRequestHandler(
        [reply](PlistDictionaryPtr, PhoneResponder responder) { responder.reply(reply); });
    SocketSessionOptions options;
    options.socketPath = peerOptions.socketPath;
    session_ = std::make_unique<SocketPhoneSession>(options);
    session_->activateSession();
    while (!session_->isReachable()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Link() {
    session_.reset();
    peer_.reset();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool ready() const { return session_ != nullptr; }

  // roundTrip sends a request and waits for its outcome; false on an error.
  bool roundTrip() {
    std::unique_lock lock(mu_);
    answered_ = false;
    ok_ = false;
    lock.unlock();
    session_->sendMessage(
        kRequest, [this](PlistDictionaryPtr) { finish(true); },
        [this](const PhoneError&) { finish(false); });
    lock.lock();
    done_.wait(lock, [&] { return answered_; });
    return ok_;
  }

 private:
  void finish(bool ok) {
    std::lock_guard lock(mu_);
    answered_ = true;
    ok_ = ok;
    done_.notify_one();
  }

  std::string folder_;
  std::shared_ptr<SocketPhonePeer> peer_;
  std::unique_ptr<SocketPhoneSession> session_;
  std::mutex mu_;
  std::condition_variable done_;
  bool answered_ = false;
  bool ok_ = false;
};

// A request and its reply through both ends of a real socket.
void BM_LinkRoundTrip(benchmark::State& state, bool page) {
  Link link(replyFor(page));
  if (!link.ready()) {
    state.SkipWithError("the link could not be set up");
    return;
  }
  for (auto _ : state) {
    if (!link.roundTrip()) {
      state.SkipWithError("a request failed");
      break;
    }
  }
}
BENCHMARK_CAPTURE(BM_LinkRoundTrip, empty, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LinkRoundTrip, page20, true)->Unit(benchmark::kMicrosecond);

// Requests paced at 1,000 a second, as a busy watch sends them: the median and the 99th
// percentile of their round trips.
void BM_LinkPaced1000(benchmark::State& state) {
  Link link(PlistDictionary::make());
  if (!link.ready()) {
    state.SkipWithError("the link could not be set up");
    return;
  }
  std::vector<double> micros;
  auto next = std::chrono::steady_clock::now();
  for (auto _ : state) {
    next += std::chrono::milliseconds(1);
    std::this_thread::sleep_until(next);
    const auto start = std::chrono::steady_clock::now();
    if (!link.roundTrip()) {
      state.SkipWithError("a request failed");
      break;
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  auto at = [&](double fraction) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(fraction * micros.size()))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}
// No Iterations() or UseRealTime(): either would add a suffix to the name reports match on.
BENCHMARK(BM_LinkPaced1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrava::phone_link
