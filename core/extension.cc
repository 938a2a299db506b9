// The shared extension object and the launch order of the extension.
#include "core/extension.h"

namespace kestrava {

WKExtension& WKExtension::sharedExtension() {
  // Never destroyed: the delivery thread may still read the delegate while the process ends.
  static WKExtension* extension = new WKExtension();
  return *extension;
}

std::shared_ptr<ExtensionDelegate> launchExtension() {
  auto delegate = std::make_shared<ExtensionDelegate>();
  WKExtension::sharedExtension().setDelegate(delegate);
  delegate->applicationDidFinishLaunching();
  return delegate;
}

}  // namespace kestrava
