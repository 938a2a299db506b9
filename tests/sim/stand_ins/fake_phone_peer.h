// FakePhonePeer: a phone peer for tests that hands requests to the handler on the calling thread
// and records, in order, every reply and message that goes to the watch.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/phone_session/phone_peer.h"

namespace kestrava::sim::testing {

class FakePhonePeer final : public PhonePeer {
 public:
  // One thing that went to the watch: a "reply", a "message" or a "context".
  struct Delivery {
    std::string kind;
    PlistDictionaryPtr body;
  };

  void setRequestHandler(PhoneRequestHandler handler) override {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }
  void sendMessageToWatch(PlistDictionaryPtr message) override {
    record("message", std::move(message));
  }
  void sendApplicationContext(PlistDictionaryPtr context) override {
    record("context", std::move(context));
  }
  void setReachable(bool reachable) override {
    std::lock_guard lock(mu_);
    reachability_.push_back(reachable);
  }

  // request hands request to the handler and returns the reply it gave (nullptr for none).
  PlistDictionaryPtr request(PlistDictionaryPtr request) {
    PhoneRequestHandler handler;
    {
      std::lock_guard lock(mu_);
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
    std::lock_guard lock(mu_);
    return static_cast<bool>(handler_);
  }
  std::vector<Delivery> deliveries() const {
    std::lock_guard lock(mu_);
    return deliveries_;
  }
  // messages returns the phone messages only, in order.
  std::vector<PlistDictionaryPtr> messages() const {
    std::lock_guard lock(mu_);
    std::vector<PlistDictionaryPtr> out;
    for (const auto& d : deliveries_) {
      if (d.kind == "message") out.push_back(d.body);
    }
    return out;
  }
  std::vector<bool> reachability() const {
    std::lock_guard lock(mu_);
    return reachability_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    deliveries_.clear();
  }

 private:
  void record(std::string kind, PlistDictionaryPtr body) {
    std::lock_guard lock(mu_);
    deliveries_.push_back({std::move(kind), std::move(body)});
  }

  mutable std::mutex mu_;
  PhoneRequestHandler handler_;
  std::vector<Delivery> deliveries_;
  std::vector<bool> reachability_;
};

}  // namespace kestrava::sim::testing
