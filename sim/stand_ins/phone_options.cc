// kestrava-phone's command line.
#include "sim/stand_ins/phone_options.h"

#include <fmt/format.h>

#include <memory>

#include "sim/common/command_line.h"
#include "sim/stand_ins/phone_data_set.h"

namespace kestrava::sim {
namespace {

// The command line's description; the parser and the help text come from the same App.
std::unique_ptr<CLI::App> phoneApp(std::string_view program, PhoneOptions& options) {
  auto app = std::make_unique<CLI::App>(
      "The companion-phone stand-in: serves the watch over the phone link from a data set, until\n"
      "SIGINT or SIGTERM. Operator commands are read from standard input (type \"help\").",
      std::string(program));
  app->set_help_flag("-h,--help", "show this text");
  // Comes before add_option, since CLI11 hands these defaults to an option when it is created; an
  // option added earlier would not record its field's value as its default.
  app->option_defaults()->always_capture_default();
  app->add_option("--socket", options.socketPath,
                  "socket to listen on (default: $XDG_RUNTIME_DIR/kestrava/phone.sock, or "
                  "/tmp/kestrava-<uid>/phone.sock); its folder must be private to the user")
      ->option_text("PATH")
      ->check(nonEmpty());
  // option_text replaces the type and default that CLI11 would print, so the demo path is written
  // out here and also shows from phoneUsage, where dataPath is empty.
  app->add_option("--data", options.dataPath, "JSON data set to serve")
      ->option_text("FILE (default: " + demoDataPath() + ")")
      ->check(nonEmpty());
  app->add_option_function<std::string>(
         "--conditions",
         [&options](const std::string& text) {
           // Read once; CLI11 reports its validation error as it reports its own.
           auto read = parseLinkConditions(text);
           if (!read.ok()) throw CLI::ValidationError("--conditions", read.message());
           // Stays unset without --conditions, and main then does not touch the link's conditions.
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
  // Set before the app is built, so it holds unless --data overwrites it.
  options.dataPath = demoDataPath();
  auto app = phoneApp("kestrava-phone", options);
  // The app writes into options by reference, so options is declared first and outlives it.
  if (Status parsed = parseCommandLine(*app, args, options.help); !parsed.ok()) return parsed;
  return options;
}

std::string phoneUsage(std::string_view program) {
  // Nothing is parsed here; options just gives the app fields to bind to.
  PhoneOptions options;
  return phoneApp(program, options)->help();
}

}  // namespace kestrava::sim
