// The headless watch fixture of the home and menu screen tests.
#include "tests/screens/home/home_watch.h"

#include <chrono>

namespace kestrava::test_support {
namespace {

// Texts are shown as their keys with a mark, so that a test can tell a looked-up text from a
// literal one whatever language the machine has.
std::string markedText(std::string_view key) {
  return "«" + std::string(key) + "»";
}

void collectRows(const ObjectSnapshot& table, std::vector<StyledText>& out) {
  for (const auto& row : table.rows) {
    const ObjectSnapshot* label = row.object("DataLabel");
    out.push_back(label ? label->runs : StyledText{});
  }
}

}  // namespace

HomeWatch::HomeWatch() {
  queue_ = std::make_shared<ManualMainQueue>();
  previousQueue_ = setMainQueue(queue_);
  setTextLookup(markedText);
  session_ = std::make_shared<InProcessSession>();
  phone_ = session_->phone();
  previousSession_ = PhoneSession::setDefaultSession(session_);
  previousDelegate_ = WKExtension::sharedExtension().delegate();
  registry_ = std::make_shared<ScreenClassRegistry>();
  // Only the screens under test are built; the others show as placeholders and send nothing.
  declareSystemScreenClasses(*registry_);
  registerHomeScreenClasses(*registry_);
  auto declared = registry_->find("WK_AssignedOrdersDetails");
  std::vector<std::pair<std::string, ScreenClassRegistry::ActionMethod<DetailsStandIn>>> actions;
  for (const auto& [name, action] : declared->actions)
    actions.emplace_back(name, &DetailsStandIn::ignore);
  registry_->registerClass<DetailsStandIn>("WK_AssignedOrdersDetails", std::move(actions));
}

HomeWatch::~HomeWatch() {
  if (host_) settle();
  // The screens go first, so that answers the session still delivers find nobody to post for.
  host_.reset();
  session_->flush();
  queue_->runUntilIdle();
  WKExtension::sharedExtension().setDelegate(previousDelegate_);
  PhoneSession::setDefaultSession(previousSession_);
  session_.reset();
  queue_->runUntilIdle();
  setTextLookup({});
  setMainQueue(previousQueue_);
}

void HomeWatch::start() {
  state_ = launchExtension();
  session_->flush();
  auto layout = loadInterfaceLayout(defaultInterfaceLayoutPath(), *registry_);
  ASSERT_TRUE(layout.ok()) << layout.error;
  host_ = WatchHost::create(layout.layout, registry_);
  auto started = host_->start();
  ASSERT_TRUE(started.ok()) << started.error;
  settle();
}

void HomeWatch::startLoggedIn(PlistDictionaryPtr config) {
  start();
  reply(std::move(config));
  reply(PlistDictionary::make());
  ASSERT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  newRequests();
}

void HomeWatch::settle() {
  for (int round = 0; round < 1000; ++round) {
    session_->flush();
    if (queue_->runUntilIdle() > 0) continue;
    session_->flush();
    if (!queue_->hasPendingTasks()) return;
  }
  ADD_FAILURE() << "the watch never came to rest";
}

void HomeWatch::reply(PlistDictionaryPtr answer) {
  ASSERT_TRUE(phone_->replyToOldest(std::move(answer))) << "no request to answer";
  settle();
}

void HomeWatch::fail() {
  ASSERT_TRUE(phone_->failOldest(PhoneError{PhoneError::kCodeReplyTimedOut, "no reply in time"}))
      << "no request to fail";
  settle();
}

void HomeWatch::phoneSends(PlistDictionaryPtr message) {
  phone_->sendMessageToWatch(std::move(message));
  settle();
}

std::shared_ptr<MenuController> HomeWatch::menu() const {
  for (std::size_t i = host_->stackSize(); i-- > 0;) {
    if (auto m = host_->screenAs<MenuController>(i)) return m;
  }
  return nullptr;
}

ObjectSnapshot HomeWatch::homeObject(std::string_view name) const {
  const auto s = snap();
  if (s.stack.empty()) return {};
  const ObjectSnapshot* o = s.stack.front().object(name);
  return o ? *o : ObjectSnapshot{};
}

void HomeWatch::expectHomeMessage(const std::string& message) const {
  const auto label = homeObject("DataLabel");
  EXPECT_FALSE(label.hidden);
  EXPECT_TRUE(homeObject("orderTable").hidden);
  EXPECT_EQ(label.runs, (StyledText{{message, 15, palette::kWhite}}));
}

std::vector<StyledText> HomeWatch::homeRows() const {
  std::vector<StyledText> out;
  collectRows(homeObject("orderTable"), out);
  return out;
}

std::vector<PlistDictionaryPtr> HomeWatch::newRequests() {
  auto all = requests();
  std::vector<PlistDictionaryPtr> fresh(all.begin() + static_cast<std::ptrdiff_t>(seenRequests_),
                                        all.end());
  seenRequests_ = all.size();
  return fresh;
}

void HomeWatch::tapAlert(std::size_t button) {
  auto result = host_->tapAlertButton(button);
  ASSERT_TRUE(result.ok()) << result.error;
  settle();
}

std::string describeRequests(const std::vector<PlistDictionaryPtr>& requests) {
  std::string out = "[";
  for (const auto& r : requests) out += " " + describe(r);
  return out + " ]";
}

}  // namespace kestrava::test_support
