// JSON texts read as property-list values, tagged and plain; a tagged value written and read
// again must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/plist_json.h"
#include "fuzz/fuzz_support.h"

using namespace kestrava;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::quietLog();
  auto json = parseJsonText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json.ok()) return 0;
  (void)dumpJson(json.value());
  (void)fromPlainJson(json.value());

  auto value = fromTaggedJson(json.value());
  if (!value.ok()) return 0;
  auto again = fromTaggedJson(toTaggedJson(value.value()));
  fuzz::check(again.ok(), "a tagged value that was read can be read again once written");
  fuzz::check(fuzz::sameValue(again.value(), value.value()), "a tagged value reads back unchanged");
  (void)toPlainJson(value.value());
  return 0;
}
