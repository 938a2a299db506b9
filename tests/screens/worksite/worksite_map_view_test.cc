// The worksite map end to end on the headless watch: the request it sends through the scripted
// HTTP client, and what each kind of answer does to the map.
#include "screens/worksite/worksite_map_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/http/geocoding_address.h"
#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "core/testing/scripted_http_client.h"
#include "tests/support/watch_world.h"

namespace kestrava::test_support {
namespace {

constexpr char kKey[] = "AIza-TEST-KEY-9f8e";
constexpr char kBase[] = "https://geocoder.test/maps/api/";

// Both entries are erased from the login configuration first, because emplace would leave an
// existing entry as it is. An absent PlistValue then yields a configuration without that entry,
// which is a different case from one holding an empty text.
PlistDictionaryPtr configWith(PlistValue key, PlistValue language) {
  auto entries = loginConfig()->entries();
  entries.erase("google_api_key");
  entries.erase("google_language");
  if (key.isPresent()) entries.emplace("google_api_key", std::move(key));
  if (language.isPresent()) entries.emplace("google_language", std::move(language));
  return PlistDictionary::fromEntries(std::move(entries));
}

// The order and segment numbers are fixed, so records differ in their address alone. The address
// is a PlistValue rather than a string so that a test can leave it out by passing PlistValue().
PlistDictionaryPtr worksite(PlistValue address) {
  return PlistDictionary::make({{"ServiceOrderNo", "4710269"},
                                {"ServiceOrderSegmentNo", "1"},
                                {"DisplayWorksiteAddress", std::move(address)}});
}

std::string answerWith(const std::string& results) {
  return R"({"results": )" + results + R"(, "status": "OK"})";
}

// std::to_string writes six decimals, so 39.986612 reaches the answer unchanged, while a seventh
// decimal would be rounded away. Coordinates in these tests keep to six for that reason.
std::string location(double lat, double lng) {
  return R"({"geometry": {"location": {"lat": )" + std::to_string(lat) + R"(, "lng": )" +
         std::to_string(lng) + "}}}";
}

class MapWatch : public WatchWorld {
 protected:
  // The members, environment_ among them, are initialised before this body runs, so the check sees
  // the address the test environment has set. If that address were refused, the URLs expected
  // below could not match.
  MapWatch() { EXPECT_EQ(geocodingBaseAddress(), kBase) << "the address was refused"; }

  // openMap shows the map of record on top of the screen in view, logging in first with config
  // if the watch has not started.
  void openMap(PlistValue record, PlistDictionaryPtr config = configWith(kKey, "en")) {
    // The configuration counts only for the call that starts the watch. Later calls in the same
    // test keep the first login and just open another map.
    if (!host_) startLoggedIn(std::move(config));
    open("WorkSite", std::move(record));
  }
  // answer answers the oldest request and lets the completion reach the main thread.
  void answer(HttpResult result) {
    // ASSERT_TRUE leaves only this helper when no request is held, and the calling test goes on to
    // its own checks. The client is then waited for before the watch settles, so that the
    // completion has been handed over by the time the main thread is drained.
    ASSERT_TRUE(http_->answerOldest(std::move(result))) << "no request to answer";
    http_->waitUntilIdle();
    settle();
  }
  // reactivate covers the screen in view with an alert and closes it, which brings the screen
  // back into view.
  void reactivate() {
    onMain([&] {
      host_->topScreen()->presentAlertControllerWithTitle(
          "Covered", std::nullopt, WKAlertControllerStyle::kAlert,
          {WKAlertAction::actionWithTitle("OK", WKAlertActionStyle::kDefault, [] {})});
    });
    tapAlert(0);
  }
  void back() {
    ASSERT_TRUE(host_->goBack().ok());
    settle();
  }
  // Every call takes a new snapshot, so two calls in one check can see different states if
  // something runs between them. The object is returned by value because the pointer leads into
  // the local snapshot. Without a map on top, the result is an empty ObjectSnapshot, with no
  // region and no pins.
  ObjectSnapshot map() const {
    const auto s = snap();
    const ObjectSnapshot* o = s.top()->object("mapview");
    return o ? *o : ObjectSnapshot{};
  }

  // Declared before environment_, whose initialiser copies this pointer: members are initialised
  // in the order of declaration, so the other way round the environment would read it before it
  // exists.
  std::shared_ptr<ScriptedHttpClient> http_ = std::make_shared<ScriptedHttpClient>();

 private:
  WatchEnvironment environment_{{.geocodingAddress = kBase, .httpClient = http_}};
};

// The address is full of characters that mean something in a URL, such as &, #, + and %, besides a
// letter outside ASCII. The request must still carry it as written, in a pair of its own, with the
// URL free of any query. An address pasted into the URL would split at the & and be cut at the #.
TEST_F(MapWatch, AsksForTheWorksiteWithTheKeyAndLanguageAsThreeValues) {
  openMap(PlistValue(worksite("Bay 3 & 4, Zürich #7 +1/2 100%")));
  const auto requests = http_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, "https://geocoder.test/maps/api/geocode/json");
  const std::vector<std::pair<std::string, std::string>> query{
      {"address", "Bay 3 & 4, Zürich #7 +1/2 100%"}, {"key", kKey}, {"language", "en"}};
  EXPECT_EQ(requests[0].query, query);
}

// One watch runs through all the rows. Each opens a new map and closes it at the end, so a region
// or pin left by an earlier row cannot pass for the effect of the present one.
TEST_F(MapWatch, OnlyAnAnswerWithCoordinatesMovesTheMap) {
  const HttpRequest asked(std::string(kBase) + "geocode/json");
  struct Case {
    const char* what;
    HttpResult answer;
    bool moves;
  };
  const Case cases[] = {
      {"two results",
       HttpResponse{200, answerWith("[" + location(39.986612, -83.115034) + ", " +
                                    location(40.5, -82.5) + "]")},
       true},
      {"empty results", HttpResponse{200, R"({"results": [], "status": "ZERO_RESULTS"})"}, false},
      {"not JSON", HttpResponse{200, "<html>Bad gateway</html>"}, false},
      {"JSON that is not an object", HttpResponse{200, "[1, 2]"}, false},
      {"lat without lng",
       HttpResponse{200, answerWith(R"([{"geometry": {"location": {"lat": 39.9}}}])")}, false},
      {"numbers as strings",
       HttpResponse{200,
                    answerWith(R"([{"geometry": {"location": {"lat": "39.9", "lng": "-83"}}}])")},
       false},
      {"an HTTP 500 without coordinates", HttpResult::fromAnswer(asked, 500, "{}"), false},
      {"an HTTP 503 whose body holds coordinates: read as any answer",
       HttpResult::fromAnswer(asked, 503, answerWith("[" + location(39.986612, -83.115034) + "]")),
       true},
      {"an HTTP 502 page", HttpResult::fromAnswer(asked, 502, "<html>Bad gateway</html>"), false},
      {"an answer too large",
       HttpResult::failure(HttpFailure::kTooLarge, "GET: the answer is longer than 1048576 bytes"),
       false},
      {"a time-out", HttpResult::failure(HttpFailure::kTimeOut, "GET: timed out"), false},
      {"a refused connection",
       HttpResult::failure(HttpFailure::kTransport, "GET: connection refused"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    openMap(PlistValue(worksite("5600 Fisher Rd, Columbus, OH 43228")));
    answer(c.answer);
    if (c.moves) {
      // The first result, as single-precision numbers; a span of single-precision 0.1.
      const CLLocationCoordinate2D centre{static_cast<double>(39.986612F),
                                          static_cast<double>(-83.115034F)};
      // The region is optional and is checked before it is read. The expected centre goes through
      // float and back, since the double 39.986612 differs from the double made of 39.986612F and
      // == would tell them apart. In the same way 0.1F widened to double is 0.10000000149011612.
      ASSERT_TRUE(map().region);
      EXPECT_EQ(map().region->center, centre);
      EXPECT_EQ(map().region->span, (MKCoordinateSpan{0.10000000149011612, 0.10000000149011612}));
      EXPECT_EQ(map().pins,
                (std::vector<WKInterfaceMap::Annotation>{{centre, WKInterfaceMapPinColor::kRed}}));
    } else {
      EXPECT_FALSE(map().region);
      EXPECT_TRUE(map().pins.empty());
    }
    back();
  }
}

// The first activation is answered on its own and gives one pin. The two later ones are held
// together and answered in turn, so the map ends with three pins: old pins stay, and an answer is
// not dropped because a newer request exists.
TEST_F(MapWatch, EveryActivationAsksAgainAndEachAnswerAddsAPin) {
  const std::string found = answerWith("[" + location(41.5217, -81.6643) + "]");
  openMap(PlistValue(worksite("3900 Lakeside Ave E, Cleveland, OH 44114")));
  answer(HttpResponse{200, found});
  ASSERT_EQ(map().pins.size(), 1u);

  // Two more activations before any answer: neither request is cancelled.
  reactivate();
  reactivate();
  EXPECT_EQ(http_->heldCount(), 2u);
  answer(HttpResponse{200, found});
  answer(HttpResponse{200, found});
  const auto pins = map().pins;
  ASSERT_EQ(pins.size(), 3u);
  EXPECT_EQ(pins[2], pins[0]) << "pins of one record lie at one place";
  EXPECT_EQ(map().region->center, pins[0].coordinate);
}

// The map is closed while its request is still held. The helper's assertion that there is a
// request to answer shows that closing did not cancel it, and the list of screens shows that the
// late answer disturbed nothing.
TEST_F(MapWatch, AnAnswerForAMapThatIsGoneIsDropped) {
  openMap(PlistValue(worksite("3900 Lakeside Ave E, Cleveland, OH 44114")));
  back();
  answer(HttpResponse{200, answerWith("[" + location(41.5, -81.6) + "]")});
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
}

TEST_F(MapWatch, MissingInputsSendNothingAndSaySoWithoutTheKey) {
  struct Case {
    const char* what;
    PlistValue record;
    PlistValue key;
    PlistValue language;
    const char* logged;
  };
  const Case cases[] = {
      {"no address", PlistValue(worksite(PlistValue())), kKey, "en", "no worksite address"},
      {"an empty address", PlistValue(worksite("")), kKey, "en", "no worksite address"},
      {"a context that is not a record", PlistValue("5600 Fisher Rd"), kKey, "en",
       "instead of a ServiceOrderRecord"},
      {"no key", PlistValue(worksite("5600 Fisher Rd")), PlistValue(), "en", "no geocoding key"},
      {"a key that is not text", PlistValue(worksite("5600 Fisher Rd")), PlistValue(7), "en",
       "no geocoding key"},
      {"no language", PlistValue(worksite("5600 Fisher Rd")), kKey, PlistValue(),
       "no geocoding language"},
  };
  // The login uses a complete configuration, and each row then overwrites the key and the language
  // in the watch's state. openMap finds the watch started and ignores its own configuration, so it
  // cannot put the missing value back.
  startLoggedIn(configWith(kKey, "en"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each row, so that a message logged by an earlier row cannot satisfy the
    // check of a later one.
    ScopedLogCapture log;
    state_->setGoogle_api_key(c.key);
    state_->setApp_language(c.language);
    openMap(c.record);
    EXPECT_TRUE(http_->requests().empty());
    EXPECT_TRUE(log.sink().contains(c.logged));
    for (const auto& line : log.sink().lines()) EXPECT_EQ(line.find(kKey), std::string::npos);
    EXPECT_FALSE(map().region);
    back();
  }
}

// Three answers take three ways through the code: an HTTP error, a body that cannot be read and a
// good result. The single pin at the end shows that the last one did arrive and the first two
// added nothing. The log must also hold at least one line, since the loop over its lines would
// pass on an empty log.
TEST_F(MapWatch, TheKeyIsInNoLogLine) {
  ScopedLogCapture log;
  const HttpRequest asked(std::string(kBase) + "geocode/json");
  openMap(PlistValue(worksite("5600 Fisher Rd")));
  answer(HttpResult::fromAnswer(asked, 403, "{}"));
  reactivate();
  answer(HttpResponse{200, "not json"});
  reactivate();
  answer(HttpResponse{200, answerWith("[" + location(39.9, -83.1) + "]")});
  ASSERT_EQ(map().pins.size(), 1u);
  EXPECT_FALSE(log.sink().lines().empty());
  for (const auto& line : log.sink().lines()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

}  // namespace
}  // namespace kestrava::test_support
