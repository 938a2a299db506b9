// The command line of kestrava-phone, and the operator's commands it reads on standard input.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "sim/stand_ins/link_conditions.h"
#include "sim/stand_ins/phone_stand_in.h"

namespace kestrava::sim {

struct PhoneOptions {
  std::string socketPath;                    // empty: the phone link's default path
  std::string dataPath;                      // the data set to serve
  std::optional<LinkConditions> conditions;  // the link's conditions from the start
  bool help = false;
};

// parsePhoneOptions reads the arguments after the program's name: "--socket PATH", "--data FILE",
// "--conditions TEXT" (the text form of parseLinkConditions; also as --socket=PATH) and "--help"
// ("-h"). Without --data the demo data set serves. A refused command line says why and names the
// option ("--data: ...").
Result<PhoneOptions> parsePhoneOptions(const std::vector<std::string>& args);

// phoneUsage is the text --help prints: every option, with its default.
std::string phoneUsage(std::string_view program);

// runOperatorCommand carries out one line the operator typed ("login", "logout", "reset [text]",
// "restart", "internet on|off", "reachable on|off", "conditions [text]", "status", "help") and
// returns what to print. "conditions" alone shows the link's conditions; with a text (as
// --conditions takes it) it sets them.
// A message for the watch is reported as sent only while watchConnected says a watch is there to
// take it; otherwise the answer says "not delivered: no watch connected".
std::string runOperatorCommand(PhoneStandIn& phone, std::string_view line,
                               const std::function<bool()>& watchConnected);

}  // namespace kestrava::sim
