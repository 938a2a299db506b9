// Scenario files: any text read as a list of steps; the steps written and read again must give
// the same steps.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "fuzz/fuzz_support.h"
#include "sim/scenario/scenario.h"

using namespace kestrava;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::quietLog();
  auto json = parseJsonText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json.ok()) return 0;
  auto steps = sim::parseScenario(json.value());
  if (!steps.ok()) return 0;
  nlohmann::json written = nlohmann::json::array();
  for (const auto& step : steps.value()) written.push_back(sim::toJson(step));
  auto again = sim::parseScenario(written);
  fuzz::check(again.ok(), "written steps read again");
  nlohmann::json rewritten = nlohmann::json::array();
  for (const auto& step : again.value()) rewritten.push_back(sim::toJson(step));
  fuzz::check(rewritten == written, "written steps read back unchanged");
  return 0;
}
