// localStorage through EM_JS. A text coming back (an item, the page's words for a failure) is
// copied into a buffer the script asks for through an exported function.
#include "platform/web/browser_storage.h"

#include <emscripten.h>

#include <string>
#include <utility>

namespace kestrava {
namespace {

// What the script handed back last, with the NUL it wrote after it; page thread only.
std::string& handedBackBuffer() {
  static auto* const text = new std::string();
  return *text;
}

std::string handedBack() {
  std::string text = std::move(handedBackBuffer());
  handedBackBuffer().clear();
  if (!text.empty()) text.pop_back();
  return text;
}

// The calls answer kFailed with the failure's words handed back; getItem answers kAbsent, or
// kPresent with the item handed back.
constexpr int kFailed = -1;
constexpr int kAbsent = 0;

// clang-format off
EM_JS(int, kestrava_storage_call, (int what, const char* key, const char* value), {
  const handBack = function(words) {
    const size = lengthBytesUTF8(words);
    const at = _kestrava_storage_buffer(size + 1);
    stringToUTF8(words, at, size + 1);
  };
  try {
    const storage = globalThis.localStorage;
    if (!storage) {
      handBack("the page has no localStorage");
      return -1;
    }
    if (what === 0) {
      storage.getItem("kestrava.probe");
      return 1;
    }
    if (what === 1) {
      const item = storage.getItem(UTF8ToString(key));
      if (item === null || item === undefined) return 0;
      handBack(String(item));
      return 1;
    }
    if (what === 2) {
      storage.setItem(UTF8ToString(key), UTF8ToString(value));
    } else {
      storage.removeItem(UTF8ToString(key));
    }
    return 1;
  } catch (e) {
    handBack(String((e && e.name && e.message) ? e.name + ": " + e.message : e));
    return -1;
  }
});
// clang-format on

enum Call { kProbe = 0, kGet = 1, kSet = 2, kRemove = 3 };

Status statusOf(int answer) {
  if (answer == kFailed) return Status::error(handedBack());
  return Status();
}

class BrowserStorage final : public PageStorage {
 public:
  Status available() override { return statusOf(kestrava_storage_call(kProbe, "", "")); }

  Result<std::optional<std::string>> getItem(std::string_view key) override {
    const int answer = kestrava_storage_call(kGet, std::string(key).c_str(), "");
    if (answer == kFailed) return Status::error(handedBack());
    if (answer == kAbsent) return std::optional<std::string>();
    return std::optional<std::string>(handedBack());
  }

  Status setItem(std::string_view key, std::string_view value) override {
    return statusOf(
        kestrava_storage_call(kSet, std::string(key).c_str(), std::string(value).c_str()));
  }

  Status removeItem(std::string_view key) override {
    return statusOf(kestrava_storage_call(kRemove, std::string(key).c_str(), ""));
  }
};

}  // namespace

extern "C" {

// kestrava_storage_buffer gives the script room for a text of size bytes, its NUL included.
EMSCRIPTEN_KEEPALIVE char* kestrava_storage_buffer(int size) {
  std::string& text = handedBackBuffer();
  text.assign(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  return text.data();
}

}  // extern "C"

std::shared_ptr<PageStorage> browserStorage() {
  static const auto* const storage =
      new std::shared_ptr<PageStorage>(std::make_shared<BrowserStorage>());
  return *storage;
}

}  // namespace kestrava
