// Scenario steps in plain words, from the screens their waits show.
#include "sim/scenario/replay_words.h"

#include <fmt/format.h>

#include <optional>
#include <variant>

namespace kestrava::sim {
namespace {

using nlohmann::json;

// Values are copied out rather than pointed at: a screen is small, and the words are made once
// per load.
json objectAt(const json& value, const char* key) {
  // The const operator[] requires the key to exist, so contains is tested before it. The nullptr
  // becomes a JSON null, which callers test with is_null.
  if (!value.is_object() || !value.contains(key) || !value[key].is_object()) return nullptr;
  return value[key];
}

std::string stringAt(const json& value, const char* key) {
  if (!value.is_object() || !value.contains(key) || !value[key].is_string()) return "";
  return value[key].get<std::string>();
}

std::optional<std::size_t> indexAt(const json& value, const char* key) {
  // Takes only numbers stored as unsigned: a negative or fractional one counts as absent, so
  // callers never get an index below zero.
  if (!value.is_object() || !value.contains(key) || !value[key].is_number_unsigned()) {
    return std::nullopt;
  }
  return value[key].get<std::size_t>();
}

// The screen shown in a snapshot or a pattern that names it, whole or in part; null for none.
json shownScreenObject(const json& snapshot) {
  // A screen given whole under "activeScreen" wins over the stack, which is consulted only when
  // that key is absent or not an object.
  if (json active = objectAt(snapshot, "activeScreen"); !active.is_null()) return active;
  if (!snapshot.is_object() || !snapshot.contains("stack")) return nullptr;
  const json& stack = snapshot["stack"];
  if (!stack.is_array() || stack.empty()) return nullptr;
  std::optional<std::size_t> index = indexAt(snapshot, "active");
  // Without "active", the screen that presents the alert is taken, then the one that presents the
  // text input. The first index found stands.
  for (const char* modal : {"alert", "textInput"}) {
    if (!index) index = indexAt(objectAt(snapshot, modal), "presenter");
  }
  // With no index at all the top of the stack is used. For a stack of 3, an alert with presenter 1
  // gives entry 1 and no hint gives entry 2; an index of 3 or more gives null rather than falling
  // back to the top.
  const std::size_t at = index.value_or(stack.size() - 1);
  return at < stack.size() && stack[at].is_object() ? stack[at] : json();
}

std::string screenName(const json& pattern) {
  // Once a screen object is found its identifier is final, even when empty; "identifiers" is read
  // only for patterns with no such object.
  if (const json screen = shownScreenObject(pattern); !screen.is_null()) {
    return stringAt(screen, "identifier");
  }
  if (!pattern.is_object() || !pattern.contains("identifiers")) return "";
  const json& ids = pattern["identifiers"];
  // The last identifier is taken, matching the top of the stack above: ["Home", "Orders"] gives
  // "Orders".
  return ids.is_array() && !ids.empty() && ids.back().is_string() ? ids.back().get<std::string>()
                                                                  : "";
}

// The title of the button named name among objects, inside buttons and rows too.
std::string buttonTitle(const json& objects, const std::string& name) {
  if (!objects.is_array()) return "";
  for (const auto& object : objects) {
    // The first match, depth first, ends the search of this list even when it has no title.
    if (stringAt(object, "name") == name) return stringAt(object, "title");
    if (!object.is_object() || !object.contains("objects")) continue;
    // An empty result means either not found or found untitled, so the search goes on with the
    // next object.
    if (std::string title = buttonTitle(object["objects"], name); !title.empty()) return title;
  }
  return "";
}

std::string quoted(const std::string& text) {
  return fmt::format("\u201c{}\u201d", text);
}

// What the last wait showed: the pattern a command's words draw on.
struct Seen {
  std::string screen;
  json screenObject;  // null when the wait did not give the screen whole
  json alert;         // null for none
};

Seen seenIn(const json& pattern) {
  Seen seen;
  // All three fields are rebuilt from this pattern alone; nothing is carried over from an earlier
  // wait.
  seen.screen = screenName(pattern);
  seen.screenObject = shownScreenObject(pattern);
  seen.alert = objectAt(pattern, "alert");
  return seen;
}

std::string alertWords(const json& alert) {
  // Accepts a null alert too: stringAt then gives "", and the words are plain "the alert".
  const std::string title = stringAt(alert, "title");
  return title.empty() ? "the alert" : "the alert " + quoted(title);
}

std::string waitWords(const WaitStep& wait, const Seen& seen) {
  // The alert comes first because a pattern may name both it and the screen beneath, and then both
  // are said.
  if (!seen.alert.is_null()) {
    return seen.screen.empty()
               ? "wait for " + alertWords(seen.alert)
               : fmt::format("wait for {} on {}", alertWords(seen.alert), seen.screen);
  }
  if (!seen.screen.empty()) return "wait for screen " + seen.screen;
  // A pattern that names neither alert nor screen falls back to the general description, which
  // takes a whole step, hence the wrapping.
  return describeStep(ScenarioStep{wait, {}});
}

std::string inputWords(const WatchInput& input, const Seen& seen) {
  const std::string on = seen.screen.empty() ? "" : " on " + seen.screen;
  if (const auto* tap = std::get_if<TapButton>(&input)) {
    // value() throws on anything but an object, so a null screen is replaced by a null list, for
    // which buttonTitle gives "". The button's name is then shown in place of its title.
    const std::string title = buttonTitle(
        seen.screenObject.is_object() ? seen.screenObject.value("objects", json()) : json(),
        tap->button);
    return fmt::format("tap {}{}", title.empty() ? tap->button : quoted(title), on);
  }
  if (const auto* row = std::get_if<TapRow>(&input)) {
    // Rows are counted from 0 in the input and from 1 in the words: row 0 is "tap row 1".
    return fmt::format("tap row {} of {}{}", row->row + 1, row->table, on);
  }
  if (const auto* tap = std::get_if<TapAlertButton>(&input)) {
    const json buttons = seen.alert.is_object() ? seen.alert.value("buttons", json()) : json();
    // The index comes from the scenario and may lie past the buttons the wait listed, or the wait
    // may have listed none. The words then give the number instead: index 1 without a title is
    // "tap button 2 of the alert".
    if (buttons.is_array() && tap->index < buttons.size() && buttons[tap->index].is_string()) {
      return fmt::format("tap {} in {}", quoted(buttons[tap->index].get<std::string>()),
                         alertWords(seen.alert));
    }
    return fmt::format("tap button {} of {}", tap->index + 1, alertWords(seen.alert));
  }
  if (std::holds_alternative<GoBack>(input))
    return "back" + (seen.screen.empty() ? "" : " from " + seen.screen);
  return describe(input);
}

}  // namespace

std::string shownScreen(const json& snapshot) {
  // Reads screen objects only, so unlike screenName it gives "" for a value that has just
  // "identifiers".
  return stringAt(shownScreenObject(snapshot), "identifier");
}

std::vector<std::string> stepSentences(const std::vector<ScenarioStep>& steps) {
  std::vector<std::string> sentences;
  sentences.reserve(steps.size());
  // Carries the latest wait's screen and alert to the inputs after it. After a wait for "Orders",
  // tapping row 0 of "list" reads "tap row 1 of list on Orders". Inputs before the first wait find
  // it empty and name no screen.
  Seen seen;
  for (const auto& step : steps) {
    if (const auto* wait = std::get_if<WaitStep>(&step.what)) {
      seen = seenIn(wait->pattern);
      sentences.push_back(waitWords(*wait, seen));
    } else if (const auto* input = std::get_if<WatchInput>(&step.what)) {
      sentences.push_back(inputWords(*input, seen));
    } else {
      // Other steps leave seen as it was, so inputs after them still draw on the last wait.
      sentences.push_back(describeStep(step));
    }
  }
  return sentences;
}

json listedSteps(const std::vector<ScenarioStep>& steps) {
  // stepSentences adds exactly one sentence per step, whichever branch it takes, so both vectors
  // share an index. ReplayProgress::finish relies on the same order when it reads "says" and adds
  // "screen" by step index.
  const std::vector<std::string> sentences = stepSentences(steps);
  json listed = json::array();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    json item{{"do", describeStep(steps[i])}, {"says", sentences[i]}};
    if (!steps[i].comment.empty()) item["comment"] = steps[i].comment;
    listed.push_back(std::move(item));
  }
  return listed;
}

}  // namespace kestrava::sim
