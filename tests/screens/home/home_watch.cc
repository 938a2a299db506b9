// The home and menu helpers on top of the watch world.
#include "tests/screens/home/home_watch.h"

namespace kestrava::test_support {

HomeWatch::HomeWatch() {
  // The order detail screen is replaced by a stand-in that sends nothing.
  standIn("WK_AssignedOrdersDetails");
}

std::shared_ptr<MenuController> HomeWatch::menu() const {
  for (std::size_t i = host_->stackSize(); i-- > 0;) {
    if (auto m = host_->screenAs<MenuController>(i)) return m;
  }
  return nullptr;
}

void HomeWatch::expectHomeMessage(const std::string& message) const {
  const auto label = homeObject("DataLabel");
  EXPECT_FALSE(label.hidden);
  EXPECT_TRUE(homeObject("orderTable").hidden);
  EXPECT_EQ(label.runs, (StyledText{{message, 15, palette::kWhite}}));
}

std::vector<StyledText> HomeWatch::homeRows() const {
  std::vector<StyledText> out;
  for (const auto& row : homeObject("orderTable").rows) {
    const ObjectSnapshot* label = row.object("DataLabel");
    out.push_back(label ? label->runs : StyledText{});
  }
  return out;
}

}  // namespace kestrava::test_support
