// The operator's console lines, read into phone actions and answered.
#include "sim/stand_ins/operator_console.h"

#include <fmt/format.h>

#include <optional>

#include "sim/stand_ins/phone_actions.h"

namespace kestrava::sim {
namespace {

// Turns one typed line into the text to print. parseConsoleLine trims the line, splits it at the
// first space and yields a question, a phone action or nothing. runOperatorCommand then lets
// answer read the phone for a question, or hands an action to apply and words the outcome by
// visiting it with Said. A refusal from either step comes back as text in place of the answer.
// Nothing is kept between lines; what lasts lives in the PhoneStandIn passed in.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // A line of nothing but blanks has no first character to keep; returning here also keeps npos
  // out of the substr below.
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::optional<bool> onOff(std::string_view word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

constexpr std::string_view kCommands =
    "commands: login | logout | reset [text shown on the watch] | restart | internet on|off | "
    "reachable on|off | conditions [good|slow|flaky|out-of-range] [delay=MS] [jitter=MS] "
    "[unanswered=PERCENT] [seed=N] | status | help";
constexpr std::string_view kNotDelivered = "not delivered: no watch connected";

// Said is what the console prints once an action is carried out; sent tells whether a message
// for the watch had a watch to take it.
struct Said {
  // Whether a watch was connected just before the action was carried out, not after it.
  bool delivered;

  std::string sent(std::string_view what) const {
    return delivered ? std::string(what) : std::string(kNotDelivered);
  }
  std::string operator()(const PhoneLogin&) const {
    // The wording keeps two things apart: the login on the phone, and the message to the watch,
    // which may have had no taker.
    return delivered ? "login sent"
                     : fmt::format("logged in on the phone; the login was {}", kNotDelivered);
  }
  std::string operator()(const PhoneLogout&) const {
    return delivered ? "logged out; the watch was reset"
                     : fmt::format("logged out; the reset was {}", kNotDelivered);
  }
  std::string operator()(const PhoneReset&) const { return sent("reset sent"); }
  std::string operator()(const PhoneRestart&) const { return sent("restart sent"); }
  std::string operator()(const PhoneInternet& a) const {
    // apply fills in available even for a toggle, so the fallback is not reached from
    // runOperatorCommand.
    return fmt::format("internet {}", a.available.value_or(true) ? "on" : "off");
  }
  std::string operator()(const PhoneReachable& a) const {
    return fmt::format("reachable {}", a.reachable ? "on" : "off");
  }
  std::string operator()(const PhoneConditions& a) const {
    return "link " + describe(a.conditions);
  }
  // parseConsoleLine yields neither a push nor a raw message, but std::visit needs an overload for
  // every kind of PhoneAction to compile.
  std::string operator()(const PhonePush&) const { return sent("push built"); }
  std::string operator()(const PhoneRawMessage&) const { return sent("message sent"); }
};

std::string answer(PhoneStandIn& phone, ConsoleQuestion question) {
  switch (question) {
    case ConsoleQuestion::kHelp:
      return std::string(kCommands);
    case ConsoleQuestion::kConditions:
      return "link " + describe(phone.linkConditions());
    case ConsoleQuestion::kStatus: {
      const PhoneStatus s = phone.status();
      return fmt::format(
          "logged in: {}, internet: {}, reachable: {}, clocked in: {}, meal: {}, segments: {}, "
          "link: {}",
          s.loggedIn ? "yes" : "no", s.internetAvailable ? "on" : "off", s.reachable ? "yes" : "no",
          s.clockedIn ? "yes" : "no", s.mealStarted ? "started" : "no", s.segmentCount,
          presetName(phone.linkConditions()));
    }
  }
  return {};
}

}  // namespace

Result<ConsoleLine> parseConsoleLine(std::string_view line) {
  line = trim(line);
  // Without a space, find gives npos and substr(0, npos) takes the whole line: "status" has an
  // empty rest, while "reset  Bye now" splits into "reset" and "Bye now".
  const auto space = line.find(' ');
  const std::string_view command = line.substr(0, space);
  const std::string_view rest =
      space == std::string_view::npos ? std::string_view() : trim(line.substr(space + 1));

  if (command.empty()) return ConsoleLine{};
  // These words count when nothing follows them. "login now" falls through to the unknown-command
  // refusal, and "conditions slow" is read further down as a change of conditions.
  if (rest.empty()) {
    if (command == "help") return ConsoleLine{ConsoleQuestion::kHelp};
    if (command == "status") return ConsoleLine{ConsoleQuestion::kStatus};
    if (command == "conditions") return ConsoleLine{ConsoleQuestion::kConditions};
    if (command == "login") return ConsoleLine{PhoneAction{PhoneLogin{}}};
    if (command == "logout") return ConsoleLine{PhoneAction{PhoneLogout{}}};
    if (command == "restart") return ConsoleLine{PhoneAction{PhoneRestart{}}};
  }
  if (command == "help") return ConsoleLine{ConsoleQuestion::kHelp};
  // A bare "reset" also lands here and carries an empty message.
  if (command == "reset") return ConsoleLine{PhoneAction{PhoneReset{std::string(rest)}}};
  if (command == "internet" || command == "reachable") {
    const auto on = onOff(rest);
    // A bare "internet" is refused here too, since its empty rest is neither on nor off.
    if (!on) return Status::error(fmt::format("{} needs on or off", command));
    if (command == "internet") return ConsoleLine{PhoneAction{PhoneInternet{*on}}};
    return ConsoleLine{PhoneAction{PhoneReachable{*on}}};
  }
  if (command == "conditions") {
    auto read = parseLinkConditions(rest);
    if (!read.ok()) return Status::error("conditions refused: " + read.message());
    return ConsoleLine{PhoneAction{PhoneConditions{read.value()}}};
  }
  return Status::error(fmt::format("unknown command \"{}\"; {}", line, kCommands));
}

std::string runOperatorCommand(PhoneStandIn& phone, std::string_view line,
                               const std::function<bool()>& watchConnected) {
  auto read = parseConsoleLine(line);
  if (!read.ok()) return read.message();
  if (const auto* question = std::get_if<ConsoleQuestion>(&read.value())) {
    return answer(phone, *question);
  }
  const auto* action = std::get_if<PhoneAction>(&read.value());
  // An empty line was read as std::monostate: nothing is done and nothing printed.
  if (!action) return {};
  // Asked before the action, which may end the connection (an unreachable phone).
  const bool delivered = watchConnected && watchConnected();
  auto applied = apply(phone, *action);
  if (!applied.ok()) return applied.message();
  // Visits the action as carried out, not as typed, so the answer tells the state it led to.
  return std::visit(Said{delivered}, applied->done);
}

}  // namespace kestrava::sim
