// WKInterfaceObject: the base of the interface objects a screen reaches through its outlets
// (labels, buttons, tables, maps), and the listener the watch host hears their changes through.
#pragma once

#include "core/main_queue.h"

#include <memory>
#include <string>
#include <string_view>

namespace kestrava {

enum class InterfaceObjectKind { kLabel, kButton, kTable, kMap };

// kindName is "label", "button", "table" or "map"; parseKind reads those names back.
std::string_view kindName(InterfaceObjectKind kind);
bool parseKind(std::string_view name, InterfaceObjectKind& kind);

// InterfaceChangeListener hears that something shown on the watch changed. Implementations accept
// calls from any thread.
class InterfaceChangeListener {
 public:
  virtual ~InterfaceChangeListener() = default;
  virtual void interfaceChanged() = 0;
};

// checkMainThread stops a debug build when interface work runs off the main thread (or before a
// main queue is installed), naming the operation; release builds skip the check.
void checkMainThread(std::string_view where);

// WKInterfaceObject holds what one object of the layout shows. The setters are the platform's;
// the getters let the watch host and tests read the state back. REQUIRES: main thread.
class WKInterfaceObject {
 public:
  explicit WKInterfaceObject(std::string name);
  WKInterfaceObject(const WKInterfaceObject&) = delete;
  WKInterfaceObject& operator=(const WKInterfaceObject&) = delete;
  virtual ~WKInterfaceObject();

  virtual InterfaceObjectKind kind() const = 0;
  // name is the outlet name the layout gives the object.
  const std::string& name() const { return name_; }

  void setHidden(bool hidden);
  bool isHidden() const { return hidden_; }

  // setChangeListener is for the watch host: it hears every change from now on.
  void setChangeListener(std::weak_ptr<InterfaceChangeListener> listener);

 protected:
  // changed tells the listener, if any; every setter calls it after a change.
  void changed();
  void checkMainThread(std::string_view operation) const;

 private:
  std::string name_;
  bool hidden_ = false;
  std::weak_ptr<InterfaceChangeListener> listener_;
};

}  // namespace kestrava
