// kestrava-phone's command line and operator commands.
#include "sim/phone/phone_options.h"

#include <fmt/format.h>

namespace kestrava::sim {
namespace {

// Reads the command line into options or an error, builds the help text, and turns a typed line
// into a call on the phone plus the text to print. Parsing stops at the first argument it refuses
// and then returns the error without options. An operator line is trimmed and cut at its first
// space into a command and the rest; the phone is called only once the line has been matched.
// Nothing is kept between calls.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Only these exact lower-case words count. Anything else gives an empty result, which the caller
// can tell apart from "off".
std::optional<bool> onOff(std::string_view word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

constexpr std::string_view kCommands =
    "commands: login | logout | reset [text shown on the watch] | restart | internet on|off | "
    "reachable on|off | status | help";

}  // namespace

PhoneOptionsResult parsePhoneOptions(const std::vector<std::string>& args) {
  PhoneOptions options;
  // The default goes in first and --data overwrites it; when an option is repeated, the last value
  // stays.
  options.dataPath = demoDataPath();
  PhoneOptionsResult result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help, so a bad argument later on still refuses the command line.
      options.help = true;
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    // Only an argument that begins with "--" is split, and at its first '=': "--data=a=b.json"
    // gives the name "--data" and the value "a=b.json".
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    if (name != "--socket" && name != "--data") {
      result.error = fmt::format("unknown option \"{}\"", arg);
      return result;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        result.error = fmt::format("{} needs a value", name);
        return result;
      }
      // Moving i on keeps the loop from reading the value as an option of its own.
      value = args[++i];
    }
    // Catches both "--data=" and an empty argument after "--data".
    if (value.empty()) {
      result.error = fmt::format("{} needs a non-empty value", name);
      return result;
    }
    (name == "--socket" ? options.socketPath : options.dataPath) = value;
  }
  result.options = std::move(options);
  return result;
}

std::string phoneUsage(std::string_view program) {
  return fmt::format(
      "Usage: {} [--socket PATH] [--data FILE]\n"
      "The companion-phone stand-in: serves the watch over the phone link from a data set, until\n"
      "SIGINT or SIGTERM. Operator commands are read from standard input (type \"help\").\n"
      "\n"
      "  --socket PATH  socket to listen on (default: $XDG_RUNTIME_DIR/kestrava/phone.sock, or\n"
      "                 /tmp/kestrava-<uid>/phone.sock); its folder must be private to the user\n"
      "  --data FILE    JSON data set to serve (default: {})\n"
      "  --help         show this text\n",
      program, demoDataPath());
}

std::string runOperatorCommand(PhoneStandIn& phone, std::string_view line) {
  line = trim(line);
  const auto space = line.find(' ');
  // Without a space, npos serves as the length and the command is the whole line.
  const std::string_view command = line.substr(0, space);
  const std::string_view rest =
      space == std::string_view::npos ? std::string_view() : trim(line.substr(space + 1));

  if (command.empty()) return {};
  if (command == "help") return std::string(kCommands);
  // Commands that take no text match only when nothing follows, so "login now" falls through to
  // the unknown-command answer.
  if (command == "login" && rest.empty()) {
    phone.sendLogin();
    return "login sent";
  }
  if (command == "logout" && rest.empty()) {
    phone.logOut();
    return "logged out; the watch was reset";
  }
  if (command == "reset") {
    phone.resetWatch(std::string(rest));
    return "reset sent";
  }
  if (command == "restart" && rest.empty()) {
    phone.restartWatch();
    return "restart sent";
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
  if (command == "status" && rest.empty()) {
    const PhoneStatus s = phone.status();
    return fmt::format(
        "logged in: {}, internet: {}, reachable: {}, clocked in: {}, meal: {}, segments: {}",
        s.loggedIn ? "yes" : "no", s.internetAvailable ? "on" : "off", s.reachable ? "yes" : "no",
        s.clockedIn ? "yes" : "no", s.mealStarted ? "started" : "no", s.segmentCount);
  }
  return fmt::format("unknown command \"{}\"; {}", line, kCommands);
}

}  // namespace kestrava::sim
