// ObserverList: the observers of one kind of event, added and removed by token from any thread
// and called outside the list's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "core/status.h"
#include "core/thread_annotations.h"

namespace kestrava {

// notify calls every observer added before it began, in the order they were added, on the
// calling thread, each through runGuarded: an observer that throws is logged as
// "<where> failed: ..." and the others still run. The lock is not held while observers run, so
// an observer may add or remove observers; one removed while a notify is under way may still be
// called by that notify, so it must not reach anything that dies with its removal (hold it by a
// shared or weak pointer).
//
//   ObserverList<const Snapshot&> observers_;
//   auto token = observers_.add([](const Snapshot& s) { ... });
//   observers_.notify("snapshot observer", snapshot);
//   observers_.remove(token);
template <typename... Args>
class ObserverList {
 public:
  using Observer = std::function<void(Args...)>;
  using Token = std::uint64_t;

  // add returns a token for remove; tokens are never 0 and never reused.
  Token add(Observer observer) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    const Token token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
  }

  // remove forgets the observer; unknown tokens (and 0) are ignored.
  void remove(Token token) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    observers_.erase(token);
  }

  template <typename... CallArgs>
  void notify(std::string_view where, CallArgs&&... args) const EXCLUDES(mu_) {
    std::vector<Observer> observers;
    {
      MutexLock lock(mu_);
      observers.reserve(observers_.size());
      for (const auto& [token, observer] : observers_) observers.push_back(observer);
    }
    for (const auto& observer : observers) {
      runGuarded(where, [&] { observer(args...); });
    }
  }

  std::size_t size() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return observers_.size();
  }

 private:
  mutable Mutex mu_;
  std::map<Token, Observer> observers_ GUARDED_BY(mu_);
  Token nextToken_ GUARDED_BY(mu_) = 1;
};

}  // namespace kestrava
