// Reading a program's command line with CLI11, the failure turned into a Status.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/status.h"

namespace kestrava::sim {

// nonEmpty refuses an empty value ("--data=" or --data "").
CLI::Validator nonEmpty();

// parseCommandLine reads args (without the program's name) with app. help is set when --help was
// given (nothing else is checked then). A refused command line is a failure whose message names
// the option or argument: "--port: Value abc could not be converted",
// "The following arguments were not expected: d.json".
Status parseCommandLine(CLI::App& app, const std::vector<std::string>& args, bool& help);

}  // namespace kestrava::sim
