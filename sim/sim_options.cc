// kestrava-sim's options on CLI11.
#include "sim/sim_options.h"

#include <memory>

#include "core/http/geocoding_address.h"
#include "sim/common/command_line.h"

namespace kestrava::sim {
namespace {

// The command line's description; the parser and the help text come from the same App.
std::unique_ptr<CLI::App> simApp(SimCommandLine& out) {
  // The options bind to fields of out by reference, so out must outlive the returned App.
  // Registering an option changes no field; a value lands there only when the App parses, and an
  // option not given leaves the field's initial value.
  auto app = std::make_unique<CLI::App>(
      "Starts the watch extension on the headless watch host with its phone, and serves a page\n"
      "that shows the watch, the phone's operator panel and a live inspector.",
      "kestrava-sim");
  app->set_help_flag("-h,--help", "show this text");
  // The text given to option_text stands in the help as written, so the default in it does not
  // follow ServerOptions: change both together. The range includes both ends: 65535 passes, 65536
  // is refused.
  app->add_option("--port", out.server.port, "port to listen on (0 picks a free one)")
      ->option_text("N (default 8080)")
      ->check(CLI::Range(0, 65535));
  app->add_option("--host", out.server.host, "address to listen on")
      ->option_text("ADDR (default 127.0.0.1)")
      ->check(nonEmpty());
  app->add_flag("--allow-remote", out.server.allowRemote,
                "allow an address other than loopback (the API has no login)");
  app->add_option("--phone", out.simulator.phoneSocket,
                  "use a running kestrava-phone on SOCKET instead of the phone in this process")
      ->option_text("SOCKET")
      ->check(nonEmpty());
  app->add_option("--data", out.simulator.dataPath, "the phone's data set (default: the demo data)")
      ->option_text("FILE")
      ->check(nonEmpty());
  app->add_option("--geocoder", out.simulator.geocoderAddress,
                  "the geocoding service's base address, up to \"maps/api/\" (default: a stand-in "
                  "on loopback that knows the data set's worksites)")
      ->option_text("URL")
      ->check(CLI::Validator(
          [](std::string& url) {
            // CLI11 takes an empty string from a validator as acceptance and any other text as the
            // reason for refusal, so a bad address fails while the command line is parsed.
            const Status checked = checkGeocodingBaseAddress(url);
            return checked.ok() ? std::string() : checked.message();
          },
          "URL"));
  app->add_option("--script", out.scriptPath,
                  "run the scenario FILE without a browser, printing a snapshot after each step; "
                  "the exit status is 0 when every step passed")
      ->option_text("FILE")
      ->check(nonEmpty());
  app->add_option("--record", out.simulator.recordPath,
                  "record the inputs and phone actions as a scenario into FILE")
      ->option_text("FILE")
      ->check(nonEmpty());
  // The pointer is kept so that later options can exclude this one. It stays combinable with
  // --script, which then supplies the session to check.
  auto* lint = app->add_flag(
      "--lint-only", out.lintOnly,
      "check the phone's messages and replies against the watch's protocol without serving the "
      "page: the launch, or the --script scenario, then a list of findings; the exit status is 0 "
      "when there is none, 1 when there are, 3 when the scenario failed");
  // Excluding by name looks the option up at once and throws if it is not registered yet, so
  // --script has to be added above. An exclusion works both ways, so stating it on one of the pair
  // is enough.
  auto* schema = app->add_flag("--protocol-schema", out.protocolSchema,
                               "write the phone protocol as JSON Schema (draft 2020-12) to "
                               "standard output and exit; docs/protocol.schema.json is this")
                     ->excludes("--script")
                     ->excludes(lint);
  app->add_flag("--protocol-doc", out.protocolDoc,
                "write the phone protocol's readable reference (Markdown, from the schema) to "
                "standard output and exit; docs/protocol.md is this")
      ->excludes("--script")
      ->excludes(lint)
      ->excludes(schema);
  // The seed is optional so that --chaos 0 is a run with seed 0, distinct from no soak at all.
  auto* chaos =
      app->add_option("--chaos", out.chaosSeed,
                      "run a chaos soak with this seed instead of serving the page: random inputs "
                      "and phone behaviour over the phone link, checking the watch after each "
                      "step; the exit status is 0 when nothing broke")
          ->option_text("SEED")
          ->excludes("--script")
          ->excludes("--phone")
          ->excludes("--record")
          ->excludes(lint)
          ->excludes(schema)
          ->excludes("--protocol-doc");
  // The need runs one way: --steps 500 alone is refused, while --chaos 7 alone keeps the initial
  // 10000 steps. Zero steps are refused too.
  app->add_option("--steps", out.chaosSteps, "the chaos soak's number of steps")
      ->option_text("N (default 10000)")
      ->check(CLI::PositiveNumber)
      ->needs(chaos);
  app->add_flag("--trace", out.chaosTrace, "write each step of the chaos soak to standard output")
      ->needs(chaos);
  app->add_option("--static", out.server.staticDir, "the page's files")
      ->option_text("DIR (default: the source tree's sim/http/static)")
      ->check(nonEmpty());
  // A callback is used because the flag has to clear a field, where a bound flag would set it.
  app->add_flag_callback(
      "--quiet", [&out] { out.simulator.echoLog = false; },
      "do not copy the diagnostic log to standard error");
  return app;
}

}  // namespace

Result<SimCommandLine> parseSimOptions(const std::vector<std::string>& args) {
  SimCommandLine out;
  // Set before parsing, so that --static replaces it when given.
  out.server.staticDir = KESTRAVA_SIM_STATIC_DIR;
  auto app = simApp(out);
  if (Status parsed = parseCommandLine(*app, args, out.help); !parsed.ok()) return parsed;
  return out;
}

// Builds the same App over a throwaway SimCommandLine and never parses, so the help can be printed
// even after a refused command line.
std::string simUsage() {
  SimCommandLine out;
  return simApp(out)->help();
}

}  // namespace kestrava::sim
