// Map state.
#include "screens/common/interface/interface_map.h"

namespace kestrava {

// Records the region and pins a map shows and reports each call to the listener, even one that
// leaves the state as it was.
void WKInterfaceMap::setRegion(MKCoordinateRegion region) {
  checkMainThread("setRegion");
  region_ = region;
  changed();
}

void WKInterfaceMap::addAnnotation(CLLocationCoordinate2D coordinate,
                                   WKInterfaceMapPinColor pinColor) {
  checkMainThread("addAnnotation");
  // Duplicates are kept, so adding the same pin twice stores two.
  annotations_.push_back(Annotation{coordinate, pinColor});
  changed();
}

void WKInterfaceMap::removeAllAnnotations() {
  checkMainThread("removeAllAnnotations");
  annotations_.clear();
  changed();
}

}  // namespace kestrava
