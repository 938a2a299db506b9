// Registers the assigned orders list and the order detail screen.
#include "screens/orders/order_screen_classes.h"

#include <string>

#include "screens/orders/assigned_orders.h"
#include "screens/orders/assigned_orders_details.h"

namespace kestrava {

// Ties each screen's class name to its C++ type and pairs action names with member functions, so
// that an action given as text can reach its method.
void registerOrderScreenClasses(ScreenClassRegistry& registry) {
  registry.registerClass<AssignedOrders>(std::string(AssignedOrders::kClassName),
                                         {{"NextClicked", &AssignedOrders::NextClicked},
                                          {"PrevClicked", &AssignedOrders::PrevClicked}});
  // The compiler checks the member pointers but not the strings beside them, so a misspelt action
  // name still builds.
  registry.registerClass<WK_AssignedOrdersDetails>(
      std::string(WK_AssignedOrdersDetails::kClassName),
      {{"Button1Clicked", &WK_AssignedOrdersDetails::Button1Clicked},
       {"Button2Clicked", &WK_AssignedOrdersDetails::Button2Clicked},
       {"Button3Clicked", &WK_AssignedOrdersDetails::Button3Clicked},
       {"Button4Clicked", &WK_AssignedOrdersDetails::Button4Clicked}});
}

}  // namespace kestrava
