// The page's console through EM_JS.
#include "platform/web/browser_console.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <string>

namespace kestrava {
namespace {

// clang-format off
EM_JS(void, kestrava_console_log, (const char* line, int length), {
  console.log(UTF8ToString(line, length));
});
// clang-format on

class BrowserConsoleLogSink final : public LogSink {
 public:
  void write(std::string_view line) override {
    // The view need not end in a NUL, so the copy supplies one for c_str(). It also stays alive
    // through the call, in which the script decodes the bytes into its own string.
    const std::string text(line);
    kestrava_console_log(text.c_str(), static_cast<int>(text.size()));
  }
};

}  // namespace

std::shared_ptr<LogSink> browserConsoleLogSink() {
  return std::make_shared<BrowserConsoleLogSink>();
}

}  // namespace kestrava
