// The link's delayed answers: held within their bounds, handed on when due, dropped at once.
#include "sim/stand_ins/delayed_answers.h"

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/log.h"

namespace kestrava::sim {
namespace {

// Each value counts for this much besides its texts and bytes: its slot, its kind, its key.
constexpr std::size_t kValueOverhead = 32;
// Bounds the recursion of valueBytes, so a deeply nested request cannot use up the stack while it
// is measured.
constexpr int kMaxCountedNesting = 32;

// Adds up a value recursively: a dictionary holding "a" with the text "bc" counts 32 + 1 + (32 +
// 2) = 67 bytes.
std::size_t valueBytes(const PlistValue& value, int nesting) {
  std::size_t bytes = kValueOverhead;
  if (const auto* text = value.string()) return bytes + text->size();
  if (const auto* data = value.data()) return bytes + data->bytes.size();
  // Only containers stop here; texts and data at this depth were already counted in full above.
  if (nesting >= kMaxCountedNesting) return bytes;
  if (auto dictionary = value.dictionary()) {
    dictionary->forEach([&](const std::string& key, const PlistValue& item) {
      bytes += key.size() + valueBytes(item, nesting + 1);
      return true;
    });
  } else if (auto array = value.array()) {
    array->forEach([&](const PlistValue& item) {
      bytes += valueBytes(item, nesting + 1);
      return true;
    });
  }
  return bytes;
}

}  // namespace

std::size_t DelayedAnswers::requestBytes(const PlistDictionaryPtr& request) {
  return request ? valueBytes(PlistValue(request), 0) : kValueOverhead;
}

// ownRunner_ is chosen by the member runner_, which is declared and so initialized before it; the
// parameter has been moved from by then.
DelayedAnswers::DelayedAnswers(std::shared_ptr<TaskRunner> runner, Answer answer)
    : answer_(std::make_shared<const Answer>(std::move(answer))),
      runner_(std::move(runner)),
      ownRunner_(runner_
                     ? nullptr
                     : std::make_unique<SerialTaskRunner>("phone link", SerialTaskRunner::kLater)) {
}

DelayedAnswers::~DelayedAnswers() {
  stop();
}

Status DelayedAnswers::hold(PlistDictionaryPtr request, PhoneResponder responder,
                            std::chrono::milliseconds delay) {
  // Measured before the request is moved into the map, and outside the lock because the walk may
  // be long.
  const std::size_t bytes = requestBytes(request);
  std::uint64_t id = 0;
  {
    MutexLock lock(state_->mu);
    if (state_->stopped) return Status::error("the phone is detached from the link");
    // A total of exactly kMaxBytes still fits. A single request larger than that is refused even
    // when nothing is held.
    const bool full = state_->held.size() >= kMaxAnswers || state_->bytes + bytes > kMaxBytes;
    if (full) {
      if (!state_->refusing) {
        state_->refusing = true;
        logf(
            "Phone stand-in: the link holds {} delayed answers ({} bytes) for the watch, as many "
            "as "
            "it keeps (at most {}, {} bytes); the watch's requests fail at once until some are "
            "answered",
            state_->held.size(), state_->bytes, kMaxAnswers, kMaxBytes);
      }
      return Status::error(
          fmt::format("the link holds as many delayed answers as it keeps (at most {} answers, "
                      "{} bytes): the request was not delivered",
                      kMaxAnswers, kMaxBytes));
    }
    // Ids are not reused, so the late task of a dropped answer cannot find a newer request under
    // its id.
    id = state_->nextId++;
    state_->held.emplace(id, Held{std::move(request), std::move(responder), bytes});
    state_->bytes += bytes;
  }
  if (ownRunner_) ownRunner_->start();
  // The task holds the id alone: what is dropped meanwhile leaves nothing in the runner's queue
  // but this small closure.
  runner().postAfter(delay, [weak = std::weak_ptr<State>(state_), id, answer = answer_] {
    // The closure shares ownership of the answer function but only watches the state, so a task
    // left in a caller's runner does nothing once this object is gone.
    due(weak, id, *answer);
  });
  return Status::success();
}

void DelayedAnswers::due(const std::weak_ptr<State>& weak, std::uint64_t id, const Answer& answer) {
  const auto state = weak.lock();
  if (!state) return;
  std::optional<Held> held;
  {
    MutexLock lock(state->mu);
    auto found = state->held.find(id);
    // dropAll or stop took the entry before its delay ended.
    if (found == state->held.end()) return;
    held.emplace(std::move(found->second));
    state->held.erase(found);
    state->bytes -= held->bytes;
    // Room under both bounds ends the refusing spell, so the next refusal is logged again.
    if (state->held.size() < kMaxAnswers && state->bytes < kMaxBytes) state->refusing = false;
  }
  // Called without the lock, so the answer function may itself call hold or dropAll.
  answer(std::move(held->request), std::move(held->responder));
}

std::size_t DelayedAnswers::dropAll() {
  std::map<std::uint64_t, Held> dropped;
  {
    MutexLock lock(state_->mu);
    dropped.swap(state_->held);
    state_->bytes = 0;
    state_->refusing = false;
  }
  // Freed here, outside the lock; a responder's last copy going answers nothing.
  return dropped.size();
}

void DelayedAnswers::stop() {
  {
    MutexLock lock(state_->mu);
    // Set before dropping: a hold running at the same time either got its entry in and has it
    // dropped below, or sees the flag and is refused.
    state_->stopped = true;
  }
  dropAll();
  if (ownRunner_) ownRunner_->stop();
}

std::size_t DelayedAnswers::count() const {
  MutexLock lock(state_->mu);
  return state_->held.size();
}

std::size_t DelayedAnswers::bytes() const {
  MutexLock lock(state_->mu);
  return state_->bytes;
}

TaskRunner& DelayedAnswers::runner() {
  return runner_ ? *runner_ : *ownRunner_;
}

}  // namespace kestrava::sim
