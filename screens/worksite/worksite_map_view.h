// WorksiteMapView: the worksite map. It looks up the segment's worksite address with the
// geocoding service and centres the map on it with a red pin.
#pragma once

#include <string_view>

#include "core/plist_value.h"
#include "screens/common/interface/interface_controller.h"

namespace kestrava {

// WorksiteMapView is a plain interface controller (not the screen base) opened with the segment's
// ServiceOrderRecord; it sends nothing to the phone. Lifecycle calls and every change of the map
// happen on the main thread; the answer is handed to the main thread and read there (dropped if
// the screen is gone by then).
//
// Each activation sends a new request; each answer with a coordinate sets the region again and
// adds one more pin. A request in flight is never cancelled. The geocoding key never appears in
// a log line.
class WorksiteMapView : public WKInterfaceController {
 public:
  static constexpr std::string_view kClassName = "WorksiteMapView";

  WorksiteMapView();
  ~WorksiteMapView() override;

  // awakeWithContext keeps a copy of the record as dict; a context that is not a dictionary
  // leaves dict empty (logged), and the map never asks.
  void awakeWithContext(const PlistValue& context) override;
  // willActivate runs loadview.
  void willActivate() override;

  // loadview sends the geocoding request for the record's "DisplayWorksiteAddress" with the
  // extension state's key and language, through the shared HTTP client. With any of the three
  // missing or empty it sends nothing and logs one line. Main thread.
  void loadview();
  // showWorksite centres the map on coordinate, narrowed to single precision, with a span of
  // 0.1 degree (single precision) each way, and adds a red pin there. Main thread.
  void showWorksite(CLLocationCoordinate2D coordinate);

  const PlistDictionaryPtr& dict() const { return dict_; }

  Outlet<WKInterfaceMap> mapview{*this, "mapview"};

 private:
  // Main thread only.
  PlistDictionaryPtr dict_;
};

}  // namespace kestrava
