// Outlet lookup and stand-ins for objects the layout lacks.
#include "screens/common/interface/outlet.h"

#include "core/log.h"
#include "screens/common/interface/interface_button.h"
#include "screens/common/interface/interface_label.h"
#include "screens/common/interface/interface_map.h"
#include "screens/common/interface/interface_table.h"

namespace kestrava {
namespace {

std::shared_ptr<WKInterfaceObject> makeObject(std::string name, InterfaceObjectKind kind) {
  switch (kind) {
    case InterfaceObjectKind::kLabel:
      return std::make_shared<WKInterfaceLabel>(std::move(name));
    case InterfaceObjectKind::kButton:
      return std::make_shared<WKInterfaceButton>(std::move(name));
    case InterfaceObjectKind::kTable:
      return std::make_shared<WKInterfaceTable>(std::move(name));
    case InterfaceObjectKind::kMap:
      return std::make_shared<WKInterfaceMap>(std::move(name));
  }
  return std::make_shared<WKInterfaceLabel>(std::move(name));
}

}  // namespace

OutletContainer::~OutletContainer() = default;

void OutletContainer::attachOutlet(std::shared_ptr<WKInterfaceObject> object) {
  if (!object) return;
  // The map takes its copy before the move below empties object. A repeated name replaces the map
  // entry, while objects_ keeps both objects.
  byName_[object->name()] = object;
  objects_.push_back(std::move(object));
}

void OutletContainer::markLaidOut(std::string ownerDescription) {
  laidOut_ = true;
  ownerDescription_ = std::move(ownerDescription);
}

std::shared_ptr<WKInterfaceObject> OutletContainer::findOutlet(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

WKInterfaceObject& OutletContainer::outletOfKind(std::string_view name, InterfaceObjectKind kind) {
  checkMainThread("outlet lookup");
  if (auto it = byName_.find(name); it != byName_.end() && it->second->kind() == kind) {
    return *it->second;
  }
  if (auto it = standIns_.find(name); it != standIns_.end() && it->second->kind() == kind) {
    return *it->second;
  }
  if (laidOut_) {
    auto attached = findOutlet(name);
    if (attached) {
      logf("{}: outlet \"{}\" is a {} in the layout, not a {}; changes to it are not shown",
           ownerDescription_, name, kindName(attached->kind()), kindName(kind));
    } else {
      logf("{}: the layout has no outlet \"{}\"; changes to it are not shown", ownerDescription_,
           name);
    }
  }
  auto standIn = makeObject(std::string(name), kind);
  // The map shares ownership, so the returned reference stays valid after standIn goes out of
  // scope. The next request for this name and kind stops at the standIns_ lookup above and logs
  // nothing.
  standIns_[std::string(name)] = standIn;
  return *standIn;
}

}  // namespace kestrava
