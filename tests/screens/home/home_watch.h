// HomeWatch: the watch world with the home and menu screen helpers, and a stand-in for the order
// detail screen that keeps the context it was opened with.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screens/home/home_screen.h"
#include "screens/home/menu_screen.h"
#include "tests/support/watch_world.h"

namespace kestrava::test_support {

// DetailsStandIn takes the place of the order detail screen and keeps the context it was opened
// with.
using DetailsStandIn = StandInScreen;

class HomeWatch : public WatchWorld {
 protected:
  HomeWatch();

  std::shared_ptr<InterfaceController> home() const {
    return host_->screenAs<InterfaceController>(0);
  }
  std::shared_ptr<MenuController> menu() const;
  // homeObject reads an object of the home screen from the snapshot.
  ObjectSnapshot homeObject(std::string_view name) const { return screenObject(0, name); }
  // expectHomeMessage checks that the home screen shows message in its label, table hidden.
  void expectHomeMessage(const std::string& message) const;
  // homeRows gives the text runs of each row of the home table.
  std::vector<StyledText> homeRows() const;
};

}  // namespace kestrava::test_support
