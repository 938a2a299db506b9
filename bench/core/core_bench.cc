// What one phone message costs on the delivery thread: the dispatch with screens observing, the
// event center on its own, and a request's round trip through the in-process session.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <vector>

#include "core/event_center.h"
#include "core/extension_delegate.h"
#include "core/phone_session/in_process_session.h"

namespace kestrava {
namespace {

PlistDictionaryPtr loginMessage() {
  return PlistDictionary::make(
      {{"EmployeeObj", PlistDictionary::make({{"IsClockedIn", "1"}, {"TimeZoneOffset", 3600}})},
       {"SettingsObj", PlistDictionary::make({{"CanActivateSegment", "1"}})},
       {"isMealStarted", "0"},
       {"isAllButtonsDisabled", "0"},
       {"google_api_key", "key"},
       {"google_language", "en"}});
}

// Dispatch of a login message and of an alert, with state.range(0) screens observing the alert.
void BM_Dispatch(benchmark::State& state) {
  auto delegate = std::make_shared<ExtensionDelegate>();
  delegate->setIsMenuOpen(true);
  std::vector<std::shared_ptr<int>> screens;
  for (int i = 0; i < state.range(0); ++i) {
    screens.push_back(std::make_shared<int>(0));
    auto* counter = screens.back().get();
    EventCenter::defaultCenter().addObserver(screens.back(), "showAlertMenu",
                                             [counter](const Notification&) { ++*counter; });
  }
  const auto login = loginMessage();
  const auto alert = PlistDictionary::make(
      {{"AlertMessages", PlistDictionary::make({{"ServiceCall", "ClockOut"}, {"Title", "t"}})}});
  for (auto _ : state) {
    delegate->handleiOSMessagesforwatchwithdictionary(login);
    delegate->handleiOSMessagesforwatchwithdictionary(alert);
  }
  for (const auto& s : screens) EventCenter::defaultCenter().removeObserver(s);
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_Dispatch)->Arg(0)->Arg(6)->Arg(50);

// A screen renewing its registration, as every "ResetWatch" handler does.
void BM_RenewRegistration(benchmark::State& state) {
  EventCenter center;
  std::vector<std::shared_ptr<int>> others;
  for (int i = 0; i < state.range(0); ++i) {
    others.push_back(std::make_shared<int>(0));
    center.addObserver(others.back(), "ResetWatch", [](const Notification&) {});
  }
  auto screen = std::make_shared<int>(0);
  for (auto _ : state) {
    center.removeObserver(screen, "ResetWatch");
    center.addObserver(screen, "ResetWatch", [](const Notification&) {});
  }
}
BENCHMARK(BM_RenewRegistration)->Arg(6)->Arg(200);

// A request answered at once by the phone end, from send to reply handler.
void BM_InProcessRoundTrip(benchmark::State& state) {
  InProcessSession session;
  session.activateSession();
  session.phone()->setRequestHandler([](PlistDictionaryPtr, PhoneResponder r) {
    r.reply(PlistDictionary::make({{"ok", 1}}));
  });
  const auto request = PlistDictionary::make({{"MenuAction", "ClockIn"}});
  for (auto _ : state) {
    std::promise<void> replied;
    session.sendMessage(
        request, [&](PlistDictionaryPtr) { replied.set_value(); },
        [&](const PhoneError&) { replied.set_value(); });
    replied.get_future().wait();
  }
}
BENCHMARK(BM_InProcessRoundTrip)->UseRealTime();

}  // namespace
}  // namespace kestrava
