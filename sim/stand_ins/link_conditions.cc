// The link's presets, its text form and its seeded draws.
#include "sim/stand_ins/link_conditions.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace kestrava::sim {
namespace {

using std::chrono::milliseconds;

// Turns a link description, typed as preset names and settings, into checked LinkConditions, and
// those into one decision per request. Parsing starts from the defaults, lets a preset replace the
// whole set and a setting change one field, and checks the ranges once at the end. The preset
// table is searched in both directions: by name, and by conditions to find the name that describe
// shows. LinkDraws keeps its own copy of the conditions and a seeded engine, whose position is the
// only state that moves from request to request.
struct Preset {
  std::string_view name;
  LinkConditions conditions;
};

// Leaves the seed at its default, so the presets differ in behaviour but not in seed.
LinkConditions make(milliseconds delay, milliseconds jitter, int unanswered, bool outOfRange) {
  LinkConditions c;
  c.delay = delay;
  c.jitter = jitter;
  c.unansweredPercent = unanswered;
  c.outOfRange = outOfRange;
  return c;
}

// Built on first use and kept until the program ends. The order here is the order in which
// linkPresetNames and the error of linkPreset list the names.
const std::vector<Preset>& presets() {
  static const std::vector<Preset> kPresets = {
      {"good", LinkConditions{}},
      {"slow", make(milliseconds(1800), milliseconds(400), 0, false)},
      {"flaky", make(milliseconds(500), milliseconds(1000), 20, false)},
      {"out-of-range", make(milliseconds(0), milliseconds(0), 0, true)},
  };
  return kPresets;
}

std::optional<std::uint64_t> wholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses text that from_chars would leave unread: for "10x" it reads 10 and stops
  // at the x. A sign is refused too, since from_chars takes no plus and, for an unsigned type, no
  // minus.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string_view> linkPresetNames() {
  std::vector<std::string_view> names;
  for (const auto& p : presets()) names.push_back(p.name);
  return names;
}

Result<LinkConditions> linkPreset(std::string_view name) {
  for (const auto& p : presets()) {
    if (p.name == name) return p.conditions;
  }
  return Status::error(fmt::format("no link preset \"{}\" (there are {})", name,
                                   fmt::join(linkPresetNames(), ", ")));
}

std::string_view presetName(const LinkConditions& conditions) {
  for (const auto& p : presets()) {
    LinkConditions same = conditions;
    // Taking over the preset's seed keeps it out of the comparison, so "flaky seed=7" is still
    // named flaky.
    same.seed = p.conditions.seed;
    if (same == p.conditions) return p.name;
  }
  return "custom";
}

Status checkLinkConditions(const LinkConditions& c) {
  const auto max = LinkConditions::kMaxDelay.count();
  // Both limits are inclusive: 60000 ms passes and 60001 ms is refused. Jitter is bounded
  // separately, so the two together can reach 120000 ms.
  if (c.delay.count() < 0 || c.delay > LinkConditions::kMaxDelay) {
    return Status::error(fmt::format("the delay must be 0 to {} ms", max));
  }
  if (c.jitter.count() < 0 || c.jitter > LinkConditions::kMaxDelay) {
    return Status::error(fmt::format("the jitter must be 0 to {} ms", max));
  }
  if (c.unansweredPercent < 0 || c.unansweredPercent > 100) {
    return Status::error("the share never answered must be 0 to 100 %");
  }
  return Status::success();
}

Result<LinkConditions> parseLinkConditions(std::string_view text) {
  LinkConditions c;
  bool any = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = text.find_first_not_of(" \t,", at);
    if (start == std::string_view::npos) break;
    const auto end = std::min(text.find_first_of(" \t,", start), text.size());
    const std::string_view word = text.substr(start, end - start);
    at = end;
    any = true;
    const auto equals = word.find('=');
    if (equals == std::string_view::npos) {
      auto preset = linkPreset(word);
      if (!preset.ok()) return preset.status();
      // Replaces every field, seed included, so settings placed before a preset are lost:
      // "delay=100 slow" waits 1800 ms, while "slow delay=100" waits 100 ms and keeps the jitter
      // of 400 ms.
      c = preset.value();
      continue;
    }
    const std::string_view key = word.substr(0, equals);
    std::string_view value = word.substr(equals + 1);
    if (key == "unanswered" && !value.empty() && value.back() == '%') value.remove_suffix(1);
    const auto number = wholeNumber(value);
    // Runs before the key is looked at, so an unknown key with a bad number is reported for its
    // number.
    if (!number) return Status::error(fmt::format("{}: \"{}\" is not a whole number", key, value));
    // Bounded before narrowing; checkLinkConditions says what the bounds are.
    const auto bounded = static_cast<std::int64_t>(std::min<std::uint64_t>(*number, 1u << 31));
    if (key == "delay") {
      c.delay = milliseconds(bounded);
    } else if (key == "jitter") {
      c.jitter = milliseconds(bounded);
    } else if (key == "unanswered") {
      // The cap stays above 100 so that a share too large is still refused after narrowing: 5000
      // becomes 1000, which fails the range check.
      c.unansweredPercent = static_cast<int>(std::min<std::int64_t>(bounded, 1000));
    } else if (key == "seed") {
      // Tests the number as read, because bounded stops at 2147483648 and would merge the upper
      // half of the seeds into one.
      if (*number > UINT32_MAX) return Status::error("seed: must be 0 to 4294967295");
      c.seed = static_cast<std::uint32_t>(*number);
    } else {
      return Status::error(fmt::format(
          "unknown setting \"{}\" (there are delay=MS, jitter=MS, unanswered=PERCENT, seed=N)",
          key));
    }
  }
  if (!any) return Status::error("no conditions given: name a preset or a setting");
  // Checked after the last word, so a later setting can still replace one that is out of range.
  if (Status checked = checkLinkConditions(c); !checked.ok()) return checked;
  return c;
}

std::string describe(const LinkConditions& c) {
  std::string what;
  if (c.outOfRange) what = "the watch finds the phone unreachable";
  // An out-of-range link gets this second part only when something else is set: "out-of-range
  // delay=500" adds "; back in range it answers after 500 ms".
  if (!c.outOfRange || c.delay.count() > 0 || c.jitter.count() > 0 || c.unansweredPercent > 0) {
    if (!what.empty()) what += "; back in range it ";
    if (c.jitter.count() > 0) {
      what += fmt::format("answers after {}-{} ms", c.delay.count(), (c.delay + c.jitter).count());
    } else if (c.delay.count() > 0) {
      what += fmt::format("answers after {} ms", c.delay.count());
    } else {
      what += "answers at once";
    }
  }
  if (c.unansweredPercent > 0) {
    what += fmt::format(", {} % never answered (seed {})", c.unansweredPercent, c.seed);
  }
  return fmt::format("{}: {}", presetName(c), what);
}

LinkDraws::LinkDraws(const LinkConditions& conditions)
    : conditions_(conditions), engine_(conditions.seed) {}

LinkDecision LinkDraws::next() {
  // Two draws every time, whatever the conditions use, so that a request's fate depends only on
  // the seed and how many requests came before it.
  const std::uint64_t share = engine_();
  const std::uint64_t spread = engine_();
  LinkDecision d;
  // The remainder runs from 0 to 99, so 0 percent never matches, 100 percent always does, and 20
  // percent matches 0 to 19.
  d.unanswered = share % 100 < static_cast<std::uint64_t>(conditions_.unansweredPercent);
  // The delay stays 0 here, which is why plain() has to test unanswered as well.
  if (d.unanswered) return d;
  const auto jitter = static_cast<std::uint64_t>(conditions_.jitter.count());
  // The + 1 lets the full jitter occur: for flaky, spread % 1001 gives 0 to 1000, hence 500 to
  // 1500 ms in total.
  d.delay = conditions_.delay +
            milliseconds(jitter > 0 ? static_cast<std::int64_t>(spread % (jitter + 1)) : 0);
  return d;
}

}  // namespace kestrava::sim
