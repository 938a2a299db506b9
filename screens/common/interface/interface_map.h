// WKInterfaceMap: a map of the layout, with a shown region and pins.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "screens/common/interface/interface_object.h"
#include "screens/common/interface/interface_types.h"

namespace kestrava {

// WKInterfaceMap shows a region and the pins added to it, in the order they were added.
// REQUIRES: main thread.
class WKInterfaceMap final : public WKInterfaceObject {
 public:
  struct Annotation {
    CLLocationCoordinate2D coordinate;
    WKInterfaceMapPinColor pinColor = WKInterfaceMapPinColor::kRed;
    friend bool operator==(const Annotation&, const Annotation&) = default;
  };

  explicit WKInterfaceMap(std::string name) : WKInterfaceObject(std::move(name)) {}
  static constexpr InterfaceObjectKind kKind = InterfaceObjectKind::kMap;
  InterfaceObjectKind kind() const override { return kKind; }

  void setRegion(MKCoordinateRegion region);
  void addAnnotation(CLLocationCoordinate2D coordinate, WKInterfaceMapPinColor pinColor);
  void removeAllAnnotations();

  // region is empty until setRegion.
  const std::optional<MKCoordinateRegion>& region() const { return region_; }
  const std::vector<Annotation>& annotations() const { return annotations_; }

 private:
  std::optional<MKCoordinateRegion> region_;
  std::vector<Annotation> annotations_;
};

}  // namespace kestrava
