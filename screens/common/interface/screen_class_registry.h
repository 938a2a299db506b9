// ScreenClassRegistry: the screen classes the layout may name, each with its button actions,
// and how to make one. Screens register themselves; classes not built yet are declared by name
// so that the layout still loads and the watch shows a placeholder for them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "screens/common/interface/interface_controller.h"

namespace kestrava {

// ScreenClass is one registered (or only declared) class.
struct ScreenClass {
  using Factory = std::function<std::shared_ptr<WKInterfaceController>()>;
  using Action = std::function<void(WKInterfaceController& screen)>;

  std::string name;
  // factory is empty for a class that is declared but not built.
  Factory factory;
  // actions by name; a declared class has the names with empty functions.
  std::map<std::string, Action, std::less<>> actions;
  std::vector<OutletDeclaration> outlets;

  bool isBuilt() const { return static_cast<bool>(factory); }
  bool hasAction(std::string_view action) const { return actions.contains(action); }
};

// ScreenClassRegistry maps class names to classes. Safe from any thread.
//
//   ScreenClassRegistry::shared()->registerClass<MenuController>(
//       "MenuController",
//       {{"Menubutton1clicked", &MenuController::Menubutton1clicked}, ...});
//
// A class's outlets are its Outlet members: registerClass reads them from a default-constructed
// instance, so a screen's constructor must do no more than set up its members.
class ScreenClassRegistry {
 public:
  template <class T>
  using ActionMethod = void (T::*)();

  // shared is the registry the watch uses, created on first use with every class of the system
  // declared (see declareSystemScreenClasses).
  static std::shared_ptr<ScreenClassRegistry> shared();

  ScreenClassRegistry() = default;
  ScreenClassRegistry(const ScreenClassRegistry&) = delete;
  ScreenClassRegistry& operator=(const ScreenClassRegistry&) = delete;

  // registerClass makes T (default-constructed, held by std::shared_ptr whose last release
  // happens on the main thread, see releaseScreenOnMain) the class named name,
  // replacing a declaration or an earlier registration. Each action calls a method of T; the
  // outlets are those T's Outlet members declare.
  template <class T>
  void registerClass(std::string name,
                     std::vector<std::pair<std::string, ActionMethod<T>>> actions) {
    static_assert(std::is_base_of_v<WKInterfaceController, T>,
                  "a screen class derives from WKInterfaceController");
    ScreenClass cls;
    cls.name = std::move(name);
    cls.factory = [] { return std::shared_ptr<T>(new T(), &releaseScreenOnMain); };
    for (auto& entry : actions) {
      auto method = entry.second;
      cls.actions.emplace(std::move(entry.first), [method](WKInterfaceController& screen) {
        if (auto* typed = dynamic_cast<T*>(&screen)) (typed->*method)();
      });
    }
    cls.outlets = T().declaredOutlets();
    add(std::move(cls));
  }

  // declareClass makes name known with its action names, without a way to make it yet. A declared
  // class has no outlets: the layout is the only description of what its placeholder shows.
  void declareClass(std::string name, std::vector<std::string> actionNames);

  void add(ScreenClass cls) EXCLUDES(mu_);
  // find returns the class named name, or nullptr.
  std::shared_ptr<const ScreenClass> find(std::string_view name) const EXCLUDES(mu_);
  std::vector<std::string> classNames() const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::map<std::string, std::shared_ptr<const ScreenClass>, std::less<>> classes_ GUARDED_BY(mu_);
};

// declareSystemScreenClasses declares every screen class of the system with its actions:
// InterfaceController, MenuController, AssignedOrders, WK_AssignedOrdersDetails, WK_SegmentText,
// WK_SegmentDetails and WorksiteMapView; NotificationController is registered.
void declareSystemScreenClasses(ScreenClassRegistry& registry);

}  // namespace kestrava
