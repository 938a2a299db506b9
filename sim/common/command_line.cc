// CLI11's parse, its help request and its errors as values.
#include "sim/common/command_line.h"

namespace kestrava::sim {

CLI::Validator nonEmpty() {
  return CLI::Validator(
      [](std::string& value) {
        return value.empty() ? std::string("needs a non-empty value") : "";
      },
      "", "non-empty");
}

Status parseCommandLine(CLI::App& app, const std::vector<std::string>& args, bool& help) {
  // As main has them, so that refusals list arguments in the order given.
  std::vector<const char*> argv{app.get_name().c_str()};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    help = true;
  } catch (const CLI::ExtrasError&) {
    // CLI11's own text lists them last first.
    std::string extras;
    for (const auto& arg : app.remaining()) extras += (extras.empty() ? "" : " ") + arg;
    return Status::error("The following arguments were not expected: " + extras);
  } catch (const CLI::ParseError& e) {
    return Status::error(e.what());
  }
  return Status::success();
}

}  // namespace kestrava::sim
