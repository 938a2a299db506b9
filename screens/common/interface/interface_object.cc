// The interface object base, kind names and the main-thread check.
#include "screens/common/interface/interface_object.h"

#include <cassert>

#include "core/log.h"
#include "core/main_queue.h"

namespace kestrava {

// Gives interface objects their shared base: kind names in both directions, the main-thread check
// and change reporting. Setters check the thread, store the new state, then call changed, which
// passes the news to a weakly held listener.
std::string_view kindName(InterfaceObjectKind kind) {
  switch (kind) {
    case InterfaceObjectKind::kLabel:
      return "label";
    case InterfaceObjectKind::kButton:
      return "button";
    case InterfaceObjectKind::kTable:
      return "table";
    case InterfaceObjectKind::kMap:
      return "map";
  }
  return "unknown";
}

bool parseKind(std::string_view name, InterfaceObjectKind& kind) {
  // Compares against kindName, so the two directions cannot disagree; a new kind must join this
  // list to be parsed. An unknown name leaves the output untouched.
  for (auto k : {InterfaceObjectKind::kLabel, InterfaceObjectKind::kButton,
                 InterfaceObjectKind::kTable, InterfaceObjectKind::kMap}) {
    if (kindName(k) == name) {
      kind = k;
      return true;
    }
  }
  return false;
}

void checkMainThread([[maybe_unused]] std::string_view where) {
#ifndef NDEBUG
  if (onMainThread()) return;
  logf("{} used off the main thread", where);
  assert(false && "interface work must run on the main thread");
#endif
}

WKInterfaceObject::WKInterfaceObject(std::string name) : name_(std::move(name)) {}

WKInterfaceObject::~WKInterfaceObject() = default;

void WKInterfaceObject::setHidden(bool hidden) {
  checkMainThread("setHidden");
  // An unchanged value causes no notification.
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  changed();
}

void WKInterfaceObject::setChangeListener(std::weak_ptr<InterfaceChangeListener> listener) {
  listener_ = std::move(listener);
}

void WKInterfaceObject::changed() {
  if (auto listener = listener_.lock()) listener->interfaceChanged();
}

void WKInterfaceObject::checkMainThread([[maybe_unused]] std::string_view operation) const {
#ifndef NDEBUG
  // Returns before the message is built, sparing each setter the string work in the normal case.
  // Otherwise the report reads like: label "Title" setText.
  if (onMainThread()) return;
  kestrava::checkMainThread(std::string(kindName(kind())) + " \"" + name_ + "\" " +
                            std::string(operation));
#endif
}

}  // namespace kestrava
