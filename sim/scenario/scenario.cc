// Reading, running and recording scenarios.
#include "sim/scenario/scenario.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "core/compat/std_compat.h"
#include "core/json_text.h"
#include "core/log.h"
#include "sim/scenario/secret_mask.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;

// Ten minutes, the longest "timeoutMs" a wait may ask for: 600000 is taken and 600001 is refused.
constexpr std::int64_t kLongestWaitMs = 10 * 60 * 1000;

// Each field is checked as it comes, but the rules that span fields (one kind of step, a time-out
// only beside a wait) are tested after the loop, when every key has been seen.
Result<ScenarioStep> parseStep(const json& j, std::size_t index) {
  // The index counts from 0 and the message from 1, as runScenario's messages do: a fault in
  // document[2] reads "step 3: ...".
  const auto at = [index](const std::string& why) {
    return Result<ScenarioStep>::error(fmt::format("step {}: {}", index + 1, why));
  };
  if (!j.is_object()) return at("must be a JSON object");
  ScenarioStep step;
  int kinds = 0;
  for (const auto& [key, value] : j.items()) {
    if (key == "comment") {
      if (!value.is_string()) return at("\"comment\" must be a string");
      step.comment = value.get<std::string>();
    } else if (key == "input") {
      ++kinds;
      auto input = parseWatchInput(value);
      if (!input.ok()) return at(input.message());
      step.what = std::move(input).value();
    } else if (key == "phone") {
      ++kinds;
      auto action = parsePhoneAction(value);
      if (!action.ok()) return at(action.message());
      step.what = std::move(action).value();
    } else if (key == "settings") {
      ++kinds;
      auto settings = parseWatchSettings(value);
      if (!settings.ok()) return at(settings.message());
      step.what = std::move(settings).value();
    } else if (key == "wait") {
      ++kinds;
      if (!value.is_object()) return at("\"wait\" must be a JSON object (a snapshot pattern)");
      WaitStep wait{value, std::chrono::milliseconds{10000}};
      // The time-out stands beside "wait", not inside it, so it is looked up in the whole step.
      // The loop passes over the key itself in its last branch.
      if (auto t = j.find("timeoutMs"); t != j.end()) {
        // The type is tested first because get throws on a string. 5000.0 is refused as it is not
        // stored as an integer, and a number too big for 64 signed bits turns negative and fails
        // the test against 0.
        if (!t->is_number_integer() || t->get<std::int64_t>() < 0 ||
            t->get<std::int64_t>() > kLongestWaitMs) {
          return at(
              fmt::format("\"timeoutMs\" must be a whole number from 0 to {}", kLongestWaitMs));
        }
        wait.timeout = std::chrono::milliseconds{t->get<std::int64_t>()};
      }
      step.what = std::move(wait);
    } else if (key != "timeoutMs") {
      return at(fmt::format("unknown field \"{}\"", key));
    }
  }
  // A step with only a comment counts 0 and one with both "input" and "wait" counts 2. Without
  // this test the first would run as a default WatchInput and the second as whichever kind was
  // read last.
  if (kinds != 1) return at("needs exactly one of \"input\", \"phone\", \"settings\" or \"wait\"");
  if (j.contains("timeoutMs") && !std::holds_alternative<WaitStep>(step.what)) {
    return at("\"timeoutMs\" belongs to a \"wait\" step");
  }
  return step;
}

// The recorded wait: the whole picture of the watch but the sequence number.
json screensOf(const json& snapshot) {
  // Anything but an object becomes an empty one, so that erase here and the members matchView adds
  // have an object to work on. The sequence goes because a wait that kept it would ask for that
  // one number again.
  json out = snapshot.is_object() ? snapshot : json::object();
  out.erase("sequence");
  return out;
}

}  // namespace

Result<std::vector<ScenarioStep>> parseScenario(const json& document) {
  if (!document.is_array()) return Status::error("a scenario must be a JSON array of steps");
  std::vector<ScenarioStep> steps;
  for (std::size_t i = 0; i < document.size(); ++i) {
    auto step = parseStep(document[i], i);
    if (!step.ok()) return step.status();
    steps.push_back(std::move(step).value());
  }
  return steps;
}

// A file that cannot be opened, text that is not JSON and a refused step all come back as errors
// that name the path.
Result<std::vector<ScenarioStep>> loadScenario(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::error(fmt::format("{}: cannot be read", path));
  std::ostringstream text;
  text << in.rdbuf();
  auto document = parseJsonText(text.str());
  if (!document.ok()) return document.status().withContext(path);
  auto steps = parseScenario(document.value());
  if (!steps.ok()) return steps.status().withContext(path);
  return steps;
}

// This is the inverse of parseStep, so the field names of the two must change together. A wait
// always gets its time-out written, so one read without it comes back with "timeoutMs": 10000.
json toJson(const ScenarioStep& step) {
  json out = json::object();
  if (!step.comment.empty()) out["comment"] = step.comment;
  if (const auto* input = std::get_if<WatchInput>(&step.what)) {
    out["input"] = toJson(*input);
  } else if (const auto* action = std::get_if<PhoneAction>(&step.what)) {
    out["phone"] = toJson(*action);
  } else if (const auto* settings = std::get_if<WatchSettings>(&step.what)) {
    out["settings"] = toJson(*settings);
  } else {
    const auto& wait = std::get<WaitStep>(step.what);
    out["wait"] = wait.pattern;
    out["timeoutMs"] = wait.timeout.count();
  }
  return out;
}

json matchView(const json& snapshot) {
  json view = screensOf(snapshot);
  json identifiers = json::array();
  json active = nullptr;
  if (auto stack = view.find("stack"); stack != view.end() && stack->is_array()) {
    for (const auto& screen : *stack) {
      // A screen without an identifier still takes its place as null, so that positions in
      // "identifiers" agree with those in "stack".
      identifiers.push_back(screen.is_object() ? screen.value("identifier", json(nullptr))
                                               : json(nullptr));
    }
    // An index outside the stack, such as 2 with two screens, leaves the active screen null
    // instead of reading past the end.
    if (auto index = view.find("active"); index != view.end() && index->is_number_unsigned() &&
                                          index->get<std::size_t>() < stack->size()) {
      active = (*stack)[index->get<std::size_t>()];
    }
  }
  // Both members are set even when there is no stack, so a pattern can ask for "activeScreen":
  // null; matches would take a missing key as a mismatch.
  view["identifiers"] = std::move(identifiers);
  view["activeScreen"] = std::move(active);
  return view;
}

bool matches(const json& pattern, const json& value) {
  // This form is tested before plain objects, which would look for a member really named
  // "$contains". With a second key beside it, the pattern is such a plain object.
  if (pattern.is_object() && pattern.size() == 1 && pattern.contains("$contains")) {
    const json& wanted = pattern["$contains"];
    if (value.is_array()) {
      for (const auto& item : value) {
        // The wanted part is itself a pattern, so an item may match on a few of its members:
        // {"$contains": {"identifier": "WorkSite"}} finds that screen whatever else it holds.
        if (matches(wanted, item)) return true;
      }
      return false;
    }
    return value.is_string() && wanted.is_string() &&
           value.get_ref<const std::string&>().find(wanted.get_ref<const std::string&>()) !=
               std::string::npos;
  }
  if (pattern.is_object()) {
    if (!value.is_object()) return false;
    // Only the pattern's keys are walked, which leaves the value's other keys free. A key wanted
    // as null must still be present.
    for (const auto& [key, wanted] : pattern.items()) {
      auto it = value.find(key);
      if (it == value.end() || !matches(wanted, *it)) return false;
    }
    return true;
  }
  if (pattern.is_array()) {
    // The sizes are compared before any item, which keeps value[i] below in range.
    if (!value.is_array() || value.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (!matches(pattern[i], value[i])) return false;
    }
    return true;
  }
  return pattern == value;
}

bool snapshotMatches(const json& pattern, const json& snapshot) {
  return matches(pattern, matchView(snapshot));
}

std::string describeStep(const ScenarioStep& step) {
  struct Namer {
    std::string operator()(const WatchInput& i) const { return describe(i); }
    std::string operator()(const PhoneAction& a) const { return describe(a); }
    std::string operator()(const WatchSettings& s) const { return describe(s); }
    std::string operator()(const WaitStep& w) const {
      // A recorded wait holds a whole snapshot, so its text is cut at 200 bytes. The result is for
      // reading and need not parse as JSON.
      return "wait for " + dumpJson(w.pattern).substr(0, 200);
    }
  };
  return std::visit(Namer{}, step.what);
}

// The outcome starts as not passed, and each failure returns early with the watch's current
// snapshot. since moves only when the step passes.
StepOutcome runStep(SimulatorControls& controls, const ScenarioStep& step, std::uint64_t& since,
                    compat::stop_token stop) {
  StepOutcome outcome;
  outcome.what = describeStep(step);
  if (const auto* wait = std::get_if<WaitStep>(&step.what)) {
    auto found =
        controls.waitForSnapshot([&](const json& s) { return snapshotMatches(wait->pattern, s); },
                                 wait->timeout, since, stop);
    if (!found) {
      // An empty result may mean a time-out or a stop, and the token tells which. Once a stop has
      // been asked for, the step counts as stopped and not as timed out.
      outcome.timedOut = !stop.stop_requested();
      outcome.failure = outcome.timedOut
                            ? fmt::format("timed out after {} ms", wait->timeout.count())
                            : "stopped while waiting";
      outcome.snapshot = controls.snapshotJson();
      return outcome;
    }
    outcome.snapshot = std::move(*found);
  } else {
    struct Carry {
      SimulatorControls& controls;
      CommandOutcome operator()(const WatchInput& i) const { return controls.input(i); }
      CommandOutcome operator()(const PhoneAction& a) const { return controls.phoneAction(a); }
      CommandOutcome operator()(const WatchSettings& s) const { return controls.applySettings(s); }
      // Waits were handled above, but std::visit needs an overload for every alternative of the
      // variant.
      CommandOutcome operator()(const WaitStep&) const {
        return CommandOutcome::refused("a wait is not a command");
      }
    };
    const CommandOutcome done = std::visit(Carry{controls}, step.what);
    if (!done.ok()) {
      outcome.failure = "refused: " + done.message();
      outcome.snapshot = controls.snapshotJson();
      return outcome;
    }
    // The snapshot is the one the command ended on, not a fresh one. A later one would move since
    // past screens shown in between, and the next wait could miss them.
    outcome.snapshot = done.snapshot();
  }
  // A snapshot without a sequence leaves since as it was.
  if (outcome.snapshot.is_object()) since = outcome.snapshot.value("sequence", since);
  outcome.passed = true;
  return outcome;
}

bool runScenario(SimulatorControls& controls, const std::vector<ScenarioStep>& steps,
                 std::ostream& out, std::ostream& err) {
  // Each wait may match any screen shown since the step before it ended.
  std::uint64_t since = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    StepOutcome outcome = runStep(controls, step, since);
    if (!outcome.passed) {
      if (outcome.timedOut) {
        // A wait that timed out is named by its comment when it has one, in place of the pattern's
        // text; a refused command is named by what it does.
        err << fmt::format("step {} ({}): {}; the watch shows:\n{}\n", i + 1,
                           step.comment.empty() ? outcome.what : step.comment, outcome.failure,
                           dumpJson(outcome.snapshot, 2));
      } else {
        err << fmt::format("step {} ({}): {}\nthe watch shows:\n{}\n", i + 1, outcome.what,
                           outcome.failure, dumpJson(outcome.snapshot, 2));
      }
      return false;
    }
    json line{{"step", i + 1}, {"do", outcome.what}, {"snapshot", std::move(outcome.snapshot)}};
    if (!step.comment.empty()) line["comment"] = step.comment;
    // The flush lets whoever reads the output see each step as it ends, before a long wait in the
    // next.
    out << dumpJson(line) << '\n' << std::flush;
  }
  return true;
}

ScenarioRecorder::ScenarioRecorder(std::string path, std::size_t maxBytes)
    : path_(std::move(path)), maxBytes_(maxBytes) {}

// This tries the same ".part" name that write uses, so the folder is tested while a recording
// already at path stays untouched.
Status ScenarioRecorder::checkWritable(const std::string& path) {
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      return Status::error(fmt::format("cannot record to {}: {} cannot be created ({})", path, temp,
                                       std::strerror(errno)));
    }
  }
  std::remove(temp.c_str());
  return Status::success();
}

void ScenarioRecorder::addStep(const ScenarioStep& step) {
  if (full_) return;
  // Secrets are masked before the text is measured and kept, so both text() and the file are built
  // from masked steps.
  std::string text = dumpJson(maskSecrets(toJson(step)));
  // A maxBytes_ of 0 means no bound. With a bound of 100 and 80 bytes used, a step of 20 fits and
  // one of 21 does not; std::min keeps the unsigned subtraction from wrapping. The brackets and
  // separators textLocked adds are not counted.
  if (maxBytes_ != 0 && text.size() > maxBytes_ - std::min(bytes_, maxBytes_)) {
    // full_ is not cleared again, so a shorter step that would still fit is dropped too and the
    // recording has no gap in its middle.
    full_ = true;
    return;
  }
  bytes_ += text.size();
  steps_.push_back(std::move(text));
}

bool ScenarioRecorder::full() const {
  MutexLock lock(mu_);
  return full_;
}

void ScenarioRecorder::addWait(const json& snapshot) {
  std::string screens = dumpJson(screensOf(snapshot));
  // Snapshots that differ only in their sequence give the same text and add one wait, as when
  // finish is called twice on the same picture.
  if (lastWait_ && *lastWait_ == screens) return;
  lastWait_ = screens;
  addStep(ScenarioStep{WaitStep{screensOf(snapshot), std::chrono::milliseconds{10000}}, {}});
}

// The wait goes in before its command, so that a replay holds the command back until those screens
// are up. The result speaks of the file only: a step dropped for want of room shows in full().
bool ScenarioRecorder::record(const json& before, ScenarioCommand command) {
  MutexLock lock(mu_);
  addWait(before);
  ScenarioStep step;
  // ScenarioCommand and the step's variant are different types, so the command is unwrapped and
  // its alternative moved across.
  std::visit([&step](auto&& what) { step.what = std::forward<decltype(what)>(what); },
             std::move(command));
  addStep(step);
  // The screens change after a command, even when they come back to the same picture.
  lastWait_.reset();
  return write();
}

bool ScenarioRecorder::finish(const json& last) {
  MutexLock lock(mu_);
  addWait(last);
  return write();
}

// One failed write keeps this false even if later ones succeed. It is also false for a recorder
// without a path, which never sets wroteOnce_.
bool ScenarioRecorder::written() const {
  MutexLock lock(mu_);
  return wroteOnce_ && !failed_;
}

std::string ScenarioRecorder::text() const {
  MutexLock lock(mu_);
  return textLocked();
}

std::size_t ScenarioRecorder::stepCount() const {
  MutexLock lock(mu_);
  return steps_.size();
}

// Each separator goes before its step, as JSON allows no comma after the last. With no steps the
// text is still an empty array that parseScenario reads.
std::string ScenarioRecorder::textLocked() const {
  std::string text = "[";
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    text += i == 0 ? "\n  " : ",\n  ";
    text += steps_[i];
  }
  text += "\n]\n";
  return text;
}

// The new text goes to a ".part" file that is then renamed over path_, so a stop halfway through
// writing leaves the previous recording in place.
bool ScenarioRecorder::write() {
  if (path_.empty()) return true;
  const std::string temp = path_ + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << textLocked();
    // Flushing here brings a full disk to light while it can still be reported; the destructor
    // would drop the error.
    if (!out.flush()) {
      logf("Recording: cannot write {}", temp);
      failed_ = true;
      return false;
    }
  }
  if (std::rename(temp.c_str(), path_.c_str()) != 0) {
    logf("Recording: cannot replace {}", path_);
    failed_ = true;
    return false;
  }
  wroteOnce_ = true;
  return true;
}

}  // namespace kestrava::sim
