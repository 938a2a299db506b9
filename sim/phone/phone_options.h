// The command line of kestrava-phone, and the operator's commands it reads on standard input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/phone/phone_stand_in.h"

namespace kestrava::sim {

struct PhoneOptions {
  std::string socketPath;  // empty: the phone link's default path
  std::string dataPath;    // the data set to serve
  bool help = false;
};

// PhoneOptionsResult holds the options, or the reason the command line was refused.
struct PhoneOptionsResult {
  std::optional<PhoneOptions> options;
  std::string error;
  bool ok() const { return options.has_value(); }
};

// parsePhoneOptions reads "--socket PATH", "--data FILE" (also as --socket=PATH) and "--help".
// Without --data the demo data set serves.
PhoneOptionsResult parsePhoneOptions(const std::vector<std::string>& args);

// phoneUsage is the text --help prints and a refused command line shows.
std::string phoneUsage(std::string_view program);

// runOperatorCommand carries out one line the operator typed ("login", "logout", "reset [text]",
// "restart", "internet on|off", "reachable on|off", "status", "help") and returns what to print.
std::string runOperatorCommand(PhoneStandIn& phone, std::string_view line);

}  // namespace kestrava::sim
