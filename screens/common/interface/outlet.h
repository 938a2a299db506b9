// Outlets: how a screen or a table row reaches the interface objects the layout gives it, by the
// layout's names.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "screens/common/interface/interface_object.h"

namespace kestrava {

// OutletDeclaration names an object a class reaches through an outlet; the layout must give the
// class's screens (or rows) an object of that name and kind.
struct OutletDeclaration {
  std::string name;
  InterfaceObjectKind kind = InterfaceObjectKind::kLabel;
};

// OutletContainer holds the interface objects of one screen or one table row, in layout order.
class OutletContainer {
 public:
  OutletContainer() = default;
  OutletContainer(const OutletContainer&) = delete;
  OutletContainer& operator=(const OutletContainer&) = delete;
  virtual ~OutletContainer();

  // attachOutlet is for the watch host, which attaches every object of the layout before the
  // container is used, then marks the container as laid out.
  void attachOutlet(std::shared_ptr<WKInterfaceObject> object);
  void markLaidOut(std::string ownerDescription);

  // outlet returns the object named name if it is a T. Otherwise (a name or kind the layout does
  // not have, as for a screen made outside the watch host) it returns a stand-in that nothing
  // shows, as a message to an unconnected outlet would go nowhere; in a laid-out container that
  // is logged once per name. REQUIRES: main thread.
  template <class T>
  T& outlet(std::string_view name) {
    static_assert(std::is_base_of_v<WKInterfaceObject, T> && !std::is_abstract_v<T>,
                  "outlet<T> needs a concrete interface object type");
    return static_cast<T&>(outletOfKind(name, T::kKind));
  }

  // findOutlet returns the attached object named name, or nullptr.
  std::shared_ptr<WKInterfaceObject> findOutlet(std::string_view name) const;
  // outlets lists the attached objects in layout order.
  const std::vector<std::shared_ptr<WKInterfaceObject>>& outlets() const { return objects_; }

  // declaredOutlets lists the objects the class's Outlet members name, in declaration order: what
  // the layout must give every screen (or row) of the class.
  const std::vector<OutletDeclaration>& declaredOutlets() const { return declared_; }

 private:
  template <class T>
  friend class Outlet;

  // declareOutlet is called by each Outlet member as it is made.
  void declareOutlet(OutletDeclaration declaration) { declared_.push_back(std::move(declaration)); }
  WKInterfaceObject& outletOfKind(std::string_view name, InterfaceObjectKind kind);

  std::vector<OutletDeclaration> declared_;

  std::vector<std::shared_ptr<WKInterfaceObject>> objects_;
  std::map<std::string, std::shared_ptr<WKInterfaceObject>, std::less<>> byName_;
  std::map<std::string, std::shared_ptr<WKInterfaceObject>, std::less<>> standIns_;
  bool laidOut_ = false;
  std::string ownerDescription_;
};

// Outlet<T> is a member through which a screen uses one object of its layout, named as the
// layout names it. The member is the class's only declaration of the outlet: it records its name
// and kind with its owner, where the screen class registry (registerClass) and the layout check
// read them, so a layout that lacks the object or gives it another kind is refused at start-up.
//
//   class MenuController : public WatchKit_common {
//     Outlet<WKInterfaceButton> menubutton1{*this, "menubutton1"};
//     ...  menubutton1->setTitle(...);
//   };
//
// The object is looked up at each use, so an Outlet may be declared before the host attaches
// the layout's objects.
template <class T>
class Outlet {
 public:
  Outlet(OutletContainer& owner, std::string name) : owner_(&owner), name_(std::move(name)) {
    owner_->declareOutlet({name_, T::kKind});
  }
  Outlet(const Outlet&) = delete;
  Outlet& operator=(const Outlet&) = delete;

  T* operator->() const { return &owner_->outlet<T>(name_); }
  T& operator*() const { return owner_->outlet<T>(name_); }
  const std::string& name() const { return name_; }

 private:
  OutletContainer* owner_;
  std::string name_;
};

}  // namespace kestrava
