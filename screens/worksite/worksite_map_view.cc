// The worksite map: geocoding request, answer, region and pin.
#include "screens/worksite/worksite_map_view.h"

#include <string>
#include <vector>

#include "core/extension.h"
#include "core/http/geocoding_address.h"
#include "core/http/http_client.h"
#include "core/log.h"
#include "core/protocol_names.h"
#include "screens/worksite/geocoding_answer.h"

namespace kestrava {
namespace {

// The span the map shows around the worksite, as the platform's single-precision value.
constexpr float kSpanDegrees = 0.1F;

// A value that holds no string reads as empty, so loadview can treat absent and empty settings
// alike.
std::string textOf(const PlistValue& value) {
  const std::string* text = value.string();
  return text ? *text : std::string();
}

}  // namespace

WorksiteMapView::WorksiteMapView() = default;
WorksiteMapView::~WorksiteMapView() = default;

void WorksiteMapView::awakeWithContext(const PlistValue& context) {
  WKInterfaceController::awakeWithContext(context);
  // Without a dictionary dict_ stays null, and loadview then counts the address as missing.
  if (auto record = context.dictionary()) {
    dict_ = record->mutableCopy();
  } else {
    logf("WorksiteMapView: opened with a {} instead of a ServiceOrderRecord",
         kindName(context.kind()));
  }
}

// The lookup runs on every activation, not once on opening, so it uses the address, key and
// language as they are at that moment.
void WorksiteMapView::willActivate() {
  WKInterfaceController::willActivate();
  loadview();
}

void WorksiteMapView::loadview() {
  auto state = WKExtension::sharedExtension().delegate();
  const std::string address = dict_ ? textOf(dict_->get(names::kDisplayWorksiteAddress)) : "";
  const std::string key = state ? textOf(state->google_api_key()) : "";
  const std::string language = state ? textOf(state->app_language()) : "";
  std::vector<std::string> missing;
  if (address.empty()) missing.emplace_back("worksite address");
  if (key.empty()) missing.emplace_back("geocoding key");
  if (language.empty()) missing.emplace_back("geocoding language");
  if (!missing.empty()) {
    logf("WorksiteMapView: no {}; the worksite is not looked up", fmt::join(missing, ", no "));
    return;
  }
  HttpRequest geocoding(geocodingBaseAddress() + "geocode/json",
                        {{"address", address}, {"key", key}, {"language", language}});
  geocoding.maxBodyBytes = kMaxGeocodingAnswerBytes;
  const bool sent = get<WorksiteMapView>(
      std::move(geocoding), [](WorksiteMapView& map, const HttpResult& result) {
        // An answer is read whatever its status: only what it holds decides.
        if (!result.ok() && result.failure() != HttpFailure::kHttpStatus) {
          logf("WorksiteMapView: geocoding failed ({}): {}", describe(result.failure()),
               result.message());
          return;
        }
        const auto found = readGeocodingAnswer(result.body());
        if (!found.ok()) {
          logf("WorksiteMapView: the map stays as it is: {}", found.message());
          return;
        }
        map.showWorksite(found.value());
      });
  if (!sent) logLine("WorksiteMapView: no HTTP client; the worksite is not looked up");
}

void WorksiteMapView::showWorksite(CLLocationCoordinate2D coordinate) {
  // Both coordinates are narrowed once here, so the region's centre and the pin use exactly the
  // same point.
  const auto centre = CLLocationCoordinate2DMake(singlePrecision(coordinate.latitude),
                                                 singlePrecision(coordinate.longitude));
  // Widening keeps the single-precision value, about 0.1000000015, where a double literal 0.1
  // would give a slightly different span.
  const double span = static_cast<double>(kSpanDegrees);
  mapview->setRegion(MKCoordinateRegion{centre, MKCoordinateSpan{span, span}});
  mapview->addAnnotation(centre, WKInterfaceMapPinColor::kRed);
}

}  // namespace kestrava
