// The snapshot checks of the chaos soak.
#include "sim/chaos/chaos_invariants.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace kestrava::sim {

using nlohmann::json;

namespace {

// presenterOnStack checks the "presenter" of an open alert or text input.
Status presenterOnStack(const json& modal, const char* what, std::size_t stackSize) {
  // A missing presenter reads as -1 and so fails the same test as an index past the end; on a
  // stack of 2 only 0 and 1 pass.
  const auto presenter = modal.value("presenter", std::int64_t{-1});
  if (presenter < 0 || static_cast<std::size_t>(presenter) >= stackSize) {
    return Status::error(fmt::format("{} is shown over screen {}, which is not on the stack of {}",
                                     what, presenter, stackSize));
  }
  return Status::success();
}

}  // namespace

// Returns at the first rule that is broken. The order matters: the stack is known to be a
// non-empty array before any index is compared with its size, and the per-screen flags are
// compared last, against an active value that has already been checked.
Status checkSnapshot(const json& snapshot, bool settled) {
  if (!snapshot.is_object()) return Status::error("no snapshot");
  // value returns a copy, which the const reference keeps alive until the function ends.
  const json& stack = snapshot.value("stack", json::array());
  if (!stack.is_array() || stack.empty()) return Status::error("the navigation stack is empty");
  const json& alert = snapshot.value("alert", json());
  const json& textInput = snapshot.value("textInput", json());
  const json& active = snapshot.value("active", json());
  if (!alert.is_null() && !textInput.is_null()) {
    return Status::error("an alert and a text input are open at once");
  }
  const bool covered = !alert.is_null() || !textInput.is_null();
  if (!alert.is_null()) {
    if (Status s = presenterOnStack(alert, "an alert", stack.size()); !s.ok()) return s;
  }
  if (!textInput.is_null()) {
    if (Status s = presenterOnStack(textInput, "a text input", stack.size()); !s.ok()) return s;
  }
  if (covered && !active.is_null()) {
    return Status::error("a screen is in view under an open alert or text input");
  }
  if (!covered) {
    if (!active.is_number_integer()) return Status::error("no screen is in view");
    const auto index = active.get<std::int64_t>();
    if (index < 0 || static_cast<std::size_t>(index) >= stack.size()) {
      return Status::error(
          fmt::format("the screen in view ({}) is not on the stack of {}", index, stack.size()));
    }
    // The stack is not empty here, so size() - 1 cannot wrap; on a stack of 3 only index 2 passes.
    if (static_cast<std::size_t>(index) != stack.size() - 1) {
      return Status::error(
          fmt::format("the screen in view ({}) is not the top one ({})", index, stack.size() - 1));
    }
  }
  for (std::size_t i = 0; i < stack.size(); ++i) {
    const bool activeFlag = stack[i].value("active", false);
    // Under an alert or text input inView is false for each screen, so none may claim to be
    // active; otherwise exactly the top one must.
    const bool inView = !covered && active.is_number_integer() && active.get<std::size_t>() == i;
    if (activeFlag != inView) {
      return Status::error(fmt::format("screen {} ({}) says it is {}in view", i,
                                       stack[i].value("identifier", ""), activeFlag ? "" : "not "));
    }
    // A screen may rightly be busy while a reply is on its way, so this is tested only once
    // settled.
    if (settled && stack[i].value("busy", false)) {
      return Status::error(
          fmt::format("screen {} ({}) still shows its busy marker after the phone went quiet", i,
                      stack[i].value("identifier", "")));
    }
  }
  return Status::success();
}

}  // namespace kestrava::sim
