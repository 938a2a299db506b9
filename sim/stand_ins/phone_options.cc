// kestrava-phone's command line and operator commands.
#include "sim/stand_ins/phone_options.h"

#include <fmt/format.h>

#include <memory>

#include "sim/common/command_line.h"

namespace kestrava::sim {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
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

}  // namespace

namespace {

// The command line's description; the parser and the help text come from the same App.
std::unique_ptr<CLI::App> phoneApp(std::string_view program, PhoneOptions& options) {
  auto app = std::make_unique<CLI::App>(
      "The companion-phone stand-in: serves the watch over the phone link from a data set, until\n"
      "SIGINT or SIGTERM. Operator commands are read from standard input (type \"help\").",
      std::string(program));
  app->set_help_flag("-h,--help", "show this text");
  app->option_defaults()->always_capture_default();
  app->add_option("--socket", options.socketPath,
                  "socket to listen on (default: $XDG_RUNTIME_DIR/kestrava/phone.sock, or "
                  "/tmp/kestrava-<uid>/phone.sock); its folder must be private to the user")
      ->option_text("PATH")
      ->check(nonEmpty());
  app->add_option("--data", options.dataPath, "JSON data set to serve")
      ->option_text("FILE (default: " + demoDataPath() + ")")
      ->check(nonEmpty());
  app->add_option_function<std::string>(
         "--conditions",
         [&options](const std::string& text) {
           // Read once; CLI11 reports its validation error as it reports its own.
           auto read = parseLinkConditions(text);
           if (!read.ok()) throw CLI::ValidationError("--conditions", read.message());
           options.conditions = read.value();
         },
         "the link's conditions: a preset (good, slow, flaky, out-of-range) and any of\n"
         "delay=MS jitter=MS unanswered=PERCENT seed=N, as one argument (default: good)")
      ->option_text("TEXT");
  return app;
}

}  // namespace

Result<PhoneOptions> parsePhoneOptions(const std::vector<std::string>& args) {
  PhoneOptions options;
  options.dataPath = demoDataPath();
  auto app = phoneApp("kestrava-phone", options);
  if (Status parsed = parseCommandLine(*app, args, options.help); !parsed.ok()) return parsed;
  return options;
}

std::string phoneUsage(std::string_view program) {
  PhoneOptions options;
  return phoneApp(program, options)->help();
}

std::string runOperatorCommand(PhoneStandIn& phone, std::string_view line,
                               const std::function<bool()>& watchConnected) {
  constexpr std::string_view kNotDelivered = "not delivered: no watch connected";
  const auto sent = [&](std::string_view what) {
    return watchConnected && watchConnected() ? std::string(what) : std::string(kNotDelivered);
  };
  line = trim(line);
  const auto space = line.find(' ');
  const std::string_view command = line.substr(0, space);
  const std::string_view rest =
      space == std::string_view::npos ? std::string_view() : trim(line.substr(space + 1));

  if (command.empty()) return {};
  if (command == "help") return std::string(kCommands);
  if (command == "login" && rest.empty()) {
    const std::string answer = sent("login sent");
    phone.sendLogin();
    return answer == kNotDelivered ? fmt::format("logged in on the phone; the login was {}", answer)
                                   : answer;
  }
  if (command == "logout" && rest.empty()) {
    const std::string answer = sent("the watch was reset");
    phone.logOut();
    return answer == kNotDelivered ? fmt::format("logged out; the reset was {}", answer)
                                   : "logged out; " + answer;
  }
  if (command == "reset") {
    const std::string answer = sent("reset sent");
    phone.resetWatch(std::string(rest));
    return answer;
  }
  if (command == "restart" && rest.empty()) {
    const std::string answer = sent("restart sent");
    phone.restartWatch();
    return answer;
  }
  if (command == "internet" || command == "reachable") {
    const auto on = onOff(rest);
    if (!on) return fmt::format("{} needs on or off", command);
    if (command == "internet") {
      phone.setInternetAvailable(*on);
    } else {
      phone.setReachable(*on);
    }
    return fmt::format("{} {}", command, *on ? "on" : "off");
  }
  if (command == "conditions") {
    if (rest.empty()) return "link " + describe(phone.linkConditions());
    auto read = parseLinkConditions(rest);
    if (!read.ok()) return "conditions refused: " + read.message();
    phone.setLinkConditions(read.value());
    return "link " + describe(read.value());
  }
  if (command == "status" && rest.empty()) {
    const PhoneStatus s = phone.status();
    return fmt::format(
        "logged in: {}, internet: {}, reachable: {}, clocked in: {}, meal: {}, segments: {}, "
        "link: {}",
        s.loggedIn ? "yes" : "no", s.internetAvailable ? "on" : "off", s.reachable ? "yes" : "no",
        s.clockedIn ? "yes" : "no", s.mealStarted ? "started" : "no", s.segmentCount,
        presetName(phone.linkConditions()));
  }
  return fmt::format("unknown command \"{}\"; {}", line, kCommands);
}

}  // namespace kestrava::sim
