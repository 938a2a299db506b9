// The simulator's geocoding stand-in, asked through the watch's own HTTP client, and the masking
// of the geocoding key in what the simulator shows and writes.
#include "sim/stand_ins/geocoder_stand_in.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/http/curl_http_client.h"
#include "sim/protocol/inspector.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/secret_mask.h"
#include "sim/stand_ins/phone_data_set.h"
#include "tests/support/collector.h"
#include "tests/support/raw_connection.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kKey[] = "demo-key";

// ask sends one geocoding request through a real client and gives the answer's JSON.
json ask(const GeocoderStandIn& service, const std::string& address, const std::string& key) {
  test_support::Collector<json> answers;
  // Destroyed first: a request still in flight then completes while the above is there.
  auto client = makeCurlHttpClient();
  client->get(HttpRequest(service.baseAddress() + "geocode/json",
                          {{"address", address}, {"key", key}, {"language", "en"}}),
              [&](HttpResult result) {
                answers.add(result.ok() ? json::parse(result.response().body, nullptr, false)
                                        : json{{"failed", result.message()}});
              });
  if (!answers.eventuallyHolds(1)) return json{{"failed", "no answer"}};
  return answers.items().front();
}

TEST(GeocoderStandIn, AnswersInTheServiceShape) {
  const std::vector<GeocoderPlace> places{
      {"12 Elm St & 3rd, Zürich #4", {{47.37, 8.54, "Elm"}}},
      {"5600 Fisher Rd", {{39.98, -83.11, "first"}, {40.5, -82.5, "second"}}}};
  auto started = GeocoderStandIn::start(places, kKey);
  ASSERT_TRUE(started.ok()) << started.message();
  const GeocoderStandIn& service = *started.value();

  const json known = ask(service, "12 Elm St & 3rd, Zürich #4", kKey);
  EXPECT_EQ(known["status"], "OK") << known.dump();
  EXPECT_EQ(known["results"][0]["geometry"]["location"], (json{{"lat", 47.37}, {"lng", 8.54}}));

  const json two = ask(service, "5600 Fisher Rd", kKey);
  ASSERT_EQ(two["results"].size(), 2u) << two.dump();
  EXPECT_EQ(two["results"][0]["geometry"]["location"]["lat"], 39.98);

  struct Refusal {
    const char* address;
    const char* key;
    const char* status;
  };
  for (const auto& r :
       {Refusal{"1 Nowhere Ln", kKey, "ZERO_RESULTS"},
        Refusal{"5600 Fisher Rd", "wrong-key", "REQUEST_DENIED"},
        Refusal{"5600 Fisher Rd", "", "REQUEST_DENIED"}, Refusal{"", kKey, "INVALID_REQUEST"}}) {
    SCOPED_TRACE(r.status);
    const json answer = ask(service, r.address, r.key);
    EXPECT_EQ(answer["status"], r.status) << answer.dump();
    EXPECT_EQ(answer["results"], json::array());
  }
}

// What no client of the service sends: a body, or headers without end. Each is refused early and
// its connection ends; the service never takes the bytes offered whole.
TEST(GeocoderStandIn, RefusesOversizedRequestsWithoutReadingThem) {
  struct Case {
    const char* what;
    std::string head;
    std::string piece;  // sent over and over after the head
    const char* statusLine;
  };
  const Case cases[] = {
      {"a 300 MiB body",
       "POST /maps/api/geocode/json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
       "314572800\r\n\r\n",
       std::string(64 * 1024, 'b'), "HTTP/1.1 413 Payload Too Large"},
      {"headers without end",
       "GET /maps/api/geocode/json?address=a HTTP/1.1\r\nHost: 127.0.0.1\r\n",
       "X-Padding: " + std::string(1000, 'p') + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  auto started = GeocoderStandIn::start({}, kKey);
  ASSERT_TRUE(started.ok()) << started.message();
  constexpr std::size_t kOffered = 64u << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(started.value()->port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send(c.head));
    const std::size_t taken = connection.offer(c.piece, kOffered, 2s);
    // What the two ends' buffers hold, and a short drain before the close, stay far below this.
    EXPECT_LT(taken, kOffered / 2)
        << "the service took " << taken << " of " << kOffered << " bytes offered";
    EXPECT_EQ(connection.statusLine(), c.statusLine);
  }
}

// Clients that hold connections open, idle or sending their headers a byte at a time, do not keep
// the watch's lookup from being answered.
TEST(GeocoderStandIn, AnswersTheWatchBesideSlowAndIdleClients) {
  auto started = GeocoderStandIn::start({{"5600 Fisher Rd", {{39.98, -83.11, "first"}}}}, kKey);
  ASSERT_TRUE(started.ok()) << started.message();
  const GeocoderStandIn& service = *started.value();
  std::vector<std::unique_ptr<RawConnection>> idle;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<RawConnection>(service.port()));
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawConnection>(service.port()));
    slow.back()->send("GET /maps/api/geocode/json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  }
  std::atomic<bool> answered{false};
  json answer;
  std::thread lookup([&] {
    answer = ask(service, "5600 Fisher Rd", kKey);
    answered = true;
  });
  // A header byte every second from each slow client, well within any per-read time-out, for as
  // long as the lookup waits (ask gives up after 20 s).
  for (int tick = 0; !answered && tick < 250; ++tick) {
    if (tick % 10 == 0) {
      for (auto& c : slow) c->send("x");
    }
    std::this_thread::sleep_for(100ms);
  }
  lookup.join();
  EXPECT_EQ(answer["status"], "OK") << answer.dump();
}

TEST(GeocoderStandIn, KnowsEveryWorksiteOfTheDemoData) {
  auto data = loadPhoneDataSet(demoDataPath());
  ASSERT_TRUE(data.ok()) << data.message();
  auto places = loadGeocoderPlaces(demoDataPath());
  ASSERT_TRUE(places.ok()) << places.message();
  for (const auto& segment : data->segments) {
    const PlistValue value = segment.record->get("DisplayWorksiteAddress");
    const std::string* address = value.string();
    ASSERT_TRUE(address);
    const json answer =
        geocoderAnswer(places.value(), data->googleApiKey, *address, data->googleApiKey);
    EXPECT_EQ(answer["status"], "OK") << *address;
  }
}

TEST(GeocoderStandIn, RefusesWorksitesItCannotUse) {
  for (const char* document : {R"({"worksites": {}})", R"({"worksites": [{"results": []}]})",
                               R"({"worksites": [{"address": "a", "results": [{"lat": 1}]}]})",
                               R"({"worksites": [{"address": "a", "results": [{"lat": "1",
                                   "lng": 2}]}]})",
                               R"({"worksites": [{"address": "a", "results": [{"lat": 1,
                                   "lng": 2, "formatted_address": ["a"]}]}]})",
                               "[]", "not json"}) {
    SCOPED_TRACE(document);
    EXPECT_FALSE(readGeocoderPlaces(document, "data.json").ok());
  }
  const std::string deep =
      R"({"worksites": )" + std::string(20000, '[') + std::string(20000, ']') + "}";
  const auto refused = readGeocoderPlaces(deep, "data.json");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("nested deeper than 256"), std::string::npos)
      << refused.message();
  auto none = readGeocoderPlaces(R"({"segments": []})", "data.json");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
}

TEST(SecretMask, HidesTheGeocodingKeyInInspectorLinesAndRecordings) {
  const char* secret = "AIza-recognisable-key";
  const auto config = PlistDictionary::make(
      {{"google_api_key", secret},
       {"google_language", "en"},
       {"nested",
        PlistArray::make({PlistValue(PlistDictionary::make({{"google_api_key", secret}}))})}});

  Inspector inspector;
  inspector.recordMessage(kPhoneToWatch, "reply", 1, PlistValue(config));
  const std::string shown = inspector.lines().back().dump();
  EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"google_language\":\"en\""), std::string::npos) << shown;

  const std::string path = ::testing::TempDir() + "/masked-recording.json";
  {
    ScenarioRecorder recorder(path);
    ASSERT_TRUE(recorder.record(json::object(), PhoneAction(PhoneRawMessage{config})));
    ASSERT_TRUE(recorder.finish(json::object()));
  }
  std::ifstream in(path);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_NE(written.str().find("google_language"), std::string::npos) << written.str();
  EXPECT_EQ(written.str().find(secret), std::string::npos) << written.str();
}

}  // namespace
}  // namespace kestrava::sim
