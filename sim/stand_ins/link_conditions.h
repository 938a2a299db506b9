// LinkConditions: how the phone's link to the watch behaves (answers late, never, or not at all
// while out of range), its named presets, its text form, and the seeded draws that apply it.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace kestrava::sim {

// LinkConditions is what the phone stand-in does to each request of the watch. A request is
// either never answered (unansweredPercent of them, drawn at random: the watch's reply time-out
// ends it) or answered after delay plus a random share of jitter (0 to jitter, both included).
// outOfRange makes the phone unreachable for the watch (PhonePeer::setReachable). The draws
// start again from seed whenever conditions are set, so the same requests meet the same fate.
struct LinkConditions {
  static constexpr std::chrono::milliseconds kMaxDelay{60'000};
  static constexpr std::uint32_t kDefaultSeed = 1;

  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds jitter{0};
  int unansweredPercent = 0;
  bool outOfRange = false;
  std::uint32_t seed = kDefaultSeed;

  bool operator==(const LinkConditions&) const = default;
};

// The presets, by name: "good" (answers at once), "slow" (answers after about 2 s), "flaky" (after
// half a second to a second and a half, and one request in five never answered) and
// "out-of-range".
std::vector<std::string_view> linkPresetNames();
// linkPreset gives the preset called name, with the default seed; a failure names the presets.
Result<LinkConditions> linkPreset(std::string_view name);
// presetName is the name of the preset conditions equal (whatever their seed), else "custom".
std::string_view presetName(const LinkConditions& conditions);

// checkLinkConditions refuses a delay or jitter outside 0 to kMaxDelay and a share outside 0 to
// 100, naming the field.
Status checkLinkConditions(const LinkConditions& conditions);

// parseLinkConditions reads the text form kestrava-phone's console and command line take: words
// separated by spaces or commas, a preset name and then any of delay=MS, jitter=MS,
// unanswered=PERCENT and seed=N, each changing what comes before it:
//   "slow"   "flaky seed=7"   "delay=1500 jitter=300 unanswered=10"   "out-of-range"
Result<LinkConditions> parseLinkConditions(std::string_view text);

// describe says what the conditions do, for a person:
//   "slow: answers after 1800-2200 ms"
//   "flaky: answers after 500-1500 ms, 20 % never answered (seed 1)"
//   "out-of-range: the watch finds the phone unreachable"
std::string describe(const LinkConditions& conditions);

// LinkDecision is what the link does to one request: never answer it, or answer after delay.
struct LinkDecision {
  bool unanswered = false;
  std::chrono::milliseconds delay{0};

  // plain is true when the request is answered at once, as on a good link.
  bool plain() const { return !unanswered && delay.count() == 0; }
};

// LinkDraws decides request after request under one set of conditions, from their seed: two
// draws of the same conditions give the same decisions, on every platform (the engine's output is
// fixed by the standard; the distributions are the project's own arithmetic).
//
//   LinkDraws draws(*linkPreset("flaky"));
//   LinkDecision d = draws.next();
class LinkDraws {
 public:
  explicit LinkDraws(const LinkConditions& conditions = {});
  const LinkConditions& conditions() const { return conditions_; }
  LinkDecision next();

 private:
  LinkConditions conditions_;
  std::mt19937_64 engine_;
};

}  // namespace kestrava::sim
