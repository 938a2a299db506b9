// WKAlertAction: one button of an alert, with the handler its tap runs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "screens/common/interface/interface_types.h"

namespace kestrava {

// WKAlertAction is made with actionWithTitle and handed to presentAlertControllerWithTitle; a tap
// on its button closes the alert and then runs handler on the main thread.
//
//   auto ok = WKAlertAction::actionWithTitle("OK", WKAlertActionStyle::kDefault, [] {});
class WKAlertAction {
 public:
  using Handler = std::function<void()>;

  static std::shared_ptr<WKAlertAction> actionWithTitle(std::string title, WKAlertActionStyle style,
                                                        Handler handler);

  WKAlertAction(std::string title, WKAlertActionStyle style, Handler handler)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  WKAlertAction(const WKAlertAction&) = delete;
  WKAlertAction& operator=(const WKAlertAction&) = delete;

  const std::string& title() const { return title_; }
  WKAlertActionStyle style() const { return style_; }
  // run calls the handler, if there is one (the watch host does this on a tap).
  void run() const {
    if (handler_) handler_();
  }

 private:
  std::string title_;
  WKAlertActionStyle style_;
  Handler handler_;
};

inline std::shared_ptr<WKAlertAction> WKAlertAction::actionWithTitle(std::string title,
                                                                     WKAlertActionStyle style,
                                                                     Handler handler) {
  return std::make_shared<WKAlertAction>(std::move(title), style, std::move(handler));
}

}  // namespace kestrava
