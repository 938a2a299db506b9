// The command line of kestrava-phone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "sim/stand_ins/link_conditions.h"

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

}  // namespace kestrava::sim
