// Phone messages, as the tagged JSON the simulator takes, through the dispatch and the reading of
// notification payloads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/extension_delegate.h"
#include "core/json_text.h"
#include "core/plist_json.h"
#include "fuzz/fuzz_support.h"

using namespace kestrava;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::quietLog();
  auto json = parseJsonText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json.ok()) return 0;
  auto message = dictionaryFromTaggedJson(json.value());
  if (!message.ok()) return 0;
  auto delegate = std::make_shared<ExtensionDelegate>();
  delegate->handleiOSMessagesforwatchwithdictionary(message.value());
  (void)delegate->getNotificationDict(message.value());
  return 0;
}
