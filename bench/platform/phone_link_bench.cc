// What the phone link costs: writing and reading the frame of a page of twenty orders, and a
// request's round trip between the two ends of the socket.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/phone_link/socket_phone_peer.h"
#include "platform/phone_link/socket_phone_session.h"
#include "platform/phone_link/wire_codec.h"

namespace kestrava::phone_link {
namespace {

PlistDictionaryPtr pageOfOrders() {
  std::vector<PlistValue> orders;
  for (int i = 0; i < 20; ++i) {
    orders.emplace_back(PlistDictionary::make({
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
        {"JobDescription", "Replace the hydraulic pump seal and test under load"},
        {"ModelDescription", "Excavator 320 GC"},
        {"Customer", "Durand Travaux Publics"},
        {"WorksiteAddress", PlistDictionary::make({{"City", "Lyon"}, {"State", "ARA"}})},
        {"DisplayWorksiteAddress", "12 rue de la Gare, 69002 Lyon"},
        {"TotalRecords", "45"},
    }));
  }
  return PlistDictionary::make({{"Orders", PlistArray::make(std::move(orders))}});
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

// A request and its reply of state.range(0) orders, through both ends of a real socket.
void BM_SocketRoundTrip(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "kestrava-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  auto reply = state.range(0) == 0 ? PlistDictionary::make() : pageOfOrders();
  {
    SocketPeerOptions peerOptions;
    peerOptions.socketPath = folder + "/phone.sock";
    auto peer = SocketPhonePeer::listen(peerOptions);
    if (!peer.ok()) {
      state.SkipWithError(peer.message().c_str());
      return;
    }
    peer.value()->setRequestHandler(
        [reply](PlistDictionaryPtr, PhoneResponder responder) { responder.reply(reply); });
    SocketSessionOptions options;
    options.socketPath = peerOptions.socketPath;
    SocketPhoneSession session(options);
    session.activateSession();
    while (!session.isReachable()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto request =
        PlistDictionary::make({{"ServiceCall", "GetServiceOrders"}, {"PageIndex", "1"}});
    std::mutex mu;
    std::condition_variable done;
    for (auto _ : state) {
      bool answered = false;
      session.sendMessage(
          request,
          [&](PlistDictionaryPtr) {
            std::lock_guard lock(mu);
            answered = true;
            done.notify_one();
          },
          [&](const PhoneError&) {
            std::lock_guard lock(mu);
            answered = true;
            done.notify_one();
          });
      std::unique_lock lock(mu);
      done.wait(lock, [&] { return answered; });
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SocketRoundTrip)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrava::phone_link
