// FakePhonePeer: a phone peer for tests that hands requests to the handler on the calling thread
// and records, in order, every reply and message that goes to the watch.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "core/phone_session/phone_peer.h"
#include "core/thread_annotations.h"
#include "tests/support/collector.h"

namespace kestrava::sim::testing {

class FakePhonePeer final : public PhonePeer {
 public:
  // One thing that went to the watch: a "reply", a "message" or a "context".
  struct Delivery {
    std::string kind;
    PlistDictionaryPtr body;
  };

  void setRequestHandler(PhoneRequestHandler handler) override {
    MutexLock lock(mu_);
    handler_ = std::move(handler);
  }
  void sendMessageToWatch(PlistDictionaryPtr message) override {
    record("message", std::move(message));
  }
  void sendApplicationContext(PlistDictionaryPtr context) override {
    record("context", std::move(context));
  }
  void setReachable(bool reachable) override { reachability_.add(reachable); }

  // request hands request to the handler and returns the reply it gave (nullptr for none).
  PlistDictionaryPtr request(PlistDictionaryPtr request) {
    PhoneRequestHandler handler;
    {
      MutexLock lock(mu_);
      handler = handler_;
    }
    if (!handler) return nullptr;
    auto reply = std::make_shared<PlistDictionaryPtr>();
    handler(std::move(request), PhoneResponder(
                                    [this, reply](PlistDictionaryPtr body) {
                                      *reply = body;
                                      record("reply", std::move(body));
                                    },
                                    [](const PhoneError&) {}));
    return *reply;
  }

  bool hasHandler() const {
    MutexLock lock(mu_);
    return static_cast<bool>(handler_);
  }
  std::vector<Delivery> deliveries() const { return deliveries_.items(); }
  // messages returns the phone messages only, in order.
  std::vector<PlistDictionaryPtr> messages() const {
    std::vector<PlistDictionaryPtr> out;
    for (const auto& d : deliveries_.items()) {
      if (d.kind == "message") out.push_back(d.body);
    }
    return out;
  }
  std::vector<bool> reachability() const { return reachability_.items(); }
  void clear() { deliveries_.clear(); }

 private:
  void record(std::string kind, PlistDictionaryPtr body) {
    deliveries_.add({std::move(kind), std::move(body)});
  }

  mutable Mutex mu_;
  PhoneRequestHandler handler_ GUARDED_BY(mu_);
  kestrava::test_support::Collector<Delivery> deliveries_;
  kestrava::test_support::Collector<bool> reachability_;
};

}  // namespace kestrava::sim::testing
