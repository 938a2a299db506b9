// The counting phone session wrapper of the chaos soak.
#include "sim/chaos/counted_session.h"

#include <fmt/format.h>

#include <map>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava::sim {

// The ledger outlives the wrapper while handlers are still held by the inner session.
struct CountedSession::Ledger {
  // Guards all the fields below. Requests are sent and handlers run on different threads, and the
  // soak's own thread reads the totals.
  mutable Mutex mu;
  // Starts at 1, so the number of requests sent is nextId - 1.
  std::uint64_t nextId GUARDED_BY(mu) = 1;
  std::uint64_t completed GUARDED_BY(mu) = 0;
  // request number -> its first key, for reports
  std::map<std::uint64_t, std::string> waiting GUARDED_BY(mu);
  std::vector<std::string> breaches GUARDED_BY(mu);
  // Applies to the next request only; sendMessage takes it and puts kNone back.
  Fault nextFault GUARDED_BY(mu) = Fault::kNone;

  // finish records that the handler of request id ran; false when it had run before.
  bool finish(std::uint64_t id, const char* which) EXCLUDES(mu) {
    MutexLock lock(mu);
    // Each id is entered before its request is sent and erased by its first handler, so a missing
    // id means that a handler has already run.
    const auto it = waiting.find(id);
    if (it == waiting.end()) {
      breaches.push_back(fmt::format(
          "request {} had its {} handler run after its handler had already run", id, which));
      return false;
    }
    waiting.erase(it);
    ++completed;
    return true;
  }
};

CountedSession::CountedSession(std::shared_ptr<PhoneSession> inner)
    : inner_(std::move(inner)), ledger_(std::make_shared<Ledger>()) {}

std::uint64_t CountedSession::sent() const {
  MutexLock lock(ledger_->mu);
  return ledger_->nextId - 1;
}

std::uint64_t CountedSession::completed() const {
  MutexLock lock(ledger_->mu);
  return ledger_->completed;
}

std::vector<std::string> CountedSession::outstanding() const {
  MutexLock lock(ledger_->mu);
  std::vector<std::string> waiting;
  for (const auto& [id, key] : ledger_->waiting) {
    waiting.push_back(fmt::format("request {} ({})", id, key));
  }
  return waiting;
}

std::vector<std::string> CountedSession::takeBreaches() {
  MutexLock lock(ledger_->mu);
  // Leaves the list empty, so each breach is handed out once.
  return std::exchange(ledger_->breaches, {});
}

void CountedSession::injectFault(Fault fault) {
  MutexLock lock(ledger_->mu);
  ledger_->nextFault = fault;
}

void CountedSession::setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) {
  inner_->setDelegate(std::move(delegate));
}

void CountedSession::activateSession() {
  inner_->activateSession();
}

bool CountedSession::isReachable() const {
  return inner_->isReachable();
}

void CountedSession::sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                                 ErrorHandler errorHandler) {
  std::uint64_t id = 0;
  Fault fault = Fault::kNone;
  {
    // The entry has to exist before the inner session gets the message, because a handler may run
    // at once and would otherwise be recorded as a breach. The lock ends with this block, since
    // such a handler takes it again in finish.
    MutexLock lock(ledger_->mu);
    id = ledger_->nextId++;
    fault = std::exchange(ledger_->nextFault, Fault::kNone);
    // A null or empty message is listed with an empty key.
    const auto keys = message ? message->keys() : std::vector<std::string>{};
    ledger_->waiting.emplace(id, keys.empty() ? std::string() : keys.front());
  }
  // With 0 runs finish is never called, so the request stays outstanding and settle times out.
  // With 2 the second finish returns false and records a breach, and the caller's handler still
  // runs only once.
  const int runs = fault == Fault::kSwallowHandler ? 0 : fault == Fault::kRunHandlerTwice ? 2 : 1;
  // Both handlers carry the same id, so a reply followed by an error is a breach too. finish has
  // released the lock when the caller's handler runs, so that handler may send another message.
  inner_->sendMessage(
      std::move(message),
      [ledger = ledger_, id, runs, reply = std::move(replyHandler)](PlistDictionaryPtr answer) {
        for (int i = 0; i < runs; ++i) {
          if (ledger->finish(id, "reply") && reply) reply(answer);
        }
      },
      [ledger = ledger_, id, runs, fail = std::move(errorHandler)](const PhoneError& error) {
        for (int i = 0; i < runs; ++i) {
          if (ledger->finish(id, "error") && fail) fail(error);
        }
      });
}

std::string CountedSession::describe() const {
  return inner_->describe();
}

}  // namespace kestrava::sim
