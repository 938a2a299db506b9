// The headless watch fixture shared by the screen tests.
#include "tests/support/watch_world.h"

#include "screens/screen_classes.h"

namespace kestrava::test_support {
namespace {

// Texts are shown as their keys with a mark, so that a test can tell a looked-up text from a
// literal one whatever language the machine has.
std::string markedText(std::string_view key) {
  return "«" + std::string(key) + "»";
}

}  // namespace

std::string describeRequests(const std::vector<PlistDictionaryPtr>& requests) {
  std::string out = "[";
  for (const auto& r : requests) out += " " + describe(r);
  return out + " ]";
}

WatchWorld::WatchWorld() {
  queue_ = std::make_shared<ManualMainQueue>();
  mainEnvironment_.emplace(WatchEnvironment::Values{.mainQueue = queue_, .textLookup = markedText});
  session_ = std::make_shared<InProcessSession>();
  phone_ = session_->phone();
  recorder_ = std::make_shared<RecordingSession>(session_);
  // The delegate in force now comes back at the end, in place of the one start launches.
  phoneEnvironment_.emplace(WatchEnvironment::Values{
      .session = recorder_, .delegate = WKExtension::sharedExtension().delegate()});
  registry_ = std::make_shared<ScreenClassRegistry>();
  registerScreenClasses(*registry_);
}

WatchWorld::~WatchWorld() {
  if (host_) settle();
  // The screens go first, so that answers the session still delivers find nobody to post for.
  host_.reset();
  session_->flush();
  queue_->runUntilIdle();
  // The session ends while the main queue is still this world's, which then runs what it posted.
  phoneEnvironment_.reset();
  recorder_.reset();
  session_.reset();
  queue_->runUntilIdle();
  mainEnvironment_.reset();
}

void WatchWorld::standIn(std::string_view className) {
  ScreenClassRegistry declared;
  declareSystemScreenClasses(declared);
  auto cls = declared.find(className);
  ASSERT_NE(cls, nullptr) << className << " is not a screen class of the system";
  std::vector<std::pair<std::string, ScreenClassRegistry::ActionMethod<StandInScreen>>> actions;
  for (const auto& [name, action] : cls->actions)
    actions.emplace_back(name, &StandInScreen::ignore);
  registry_->registerClass<StandInScreen>(std::string(className), std::move(actions));
}

void WatchWorld::start() {
  state_ = launchExtension();
  session_->flush();
  auto layout = loadInterfaceLayout(defaultInterfaceLayoutPath(), *registry_);
  ASSERT_TRUE(layout.ok()) << layout.message();
  host_ = WatchHost::create(layout.value(), registry_);
  auto started = host_->start();
  ASSERT_TRUE(started.ok()) << started.message();
  settle();
}

void WatchWorld::startLoggedIn(PlistDictionaryPtr config) {
  start();
  reply(std::move(config));
  reply(PlistDictionary::make());
  ASSERT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  newRequests();
}

void WatchWorld::open(std::string_view identifier, PlistValue context) {
  auto from = host_->topScreen();
  ASSERT_NE(from, nullptr) << "no screen to open " << identifier << " from";
  host_->pushController(*from, std::string(identifier), std::move(context));
  settle();
}

void WatchWorld::settle() {
  for (int round = 0; round < 1000; ++round) {
    session_->flush();
    if (queue_->runUntilIdle() > 0) continue;
    session_->flush();
    if (!queue_->hasPendingTasks()) return;
  }
  ADD_FAILURE() << "the watch never came to rest";
}

void WatchWorld::reply(PlistDictionaryPtr answer) {
  ASSERT_TRUE(phone_->replyToOldest(std::move(answer))) << "no request to answer";
  settle();
}

void WatchWorld::fail() {
  ASSERT_TRUE(phone_->failOldest(PhoneError{PhoneError::kCodeReplyTimedOut, "no reply in time"}))
      << "no request to fail";
  settle();
}

void WatchWorld::phoneSends(PlistDictionaryPtr message) {
  phone_->sendMessageToWatch(std::move(message));
  settle();
}

ObjectSnapshot WatchWorld::screenObject(std::size_t index, std::string_view name) const {
  const auto s = snap();
  if (index >= s.stack.size()) return {};
  const ObjectSnapshot* o = s.stack[index].object(name);
  return o ? *o : ObjectSnapshot{};
}

ObjectSnapshot WatchWorld::topObject(std::string_view name) const {
  const auto s = snap();
  if (s.stack.empty()) return {};
  const ObjectSnapshot* o = s.stack.back().object(name);
  return o ? *o : ObjectSnapshot{};
}

std::vector<PlistDictionaryPtr> WatchWorld::newRequests() {
  auto all = requests();
  std::vector<PlistDictionaryPtr> fresh(all.begin() + static_cast<std::ptrdiff_t>(seenRequests_),
                                        all.end());
  seenRequests_ = all.size();
  return fresh;
}

void WatchWorld::tapAlert(std::size_t button) {
  auto result = host_->tapAlertButton(button);
  ASSERT_TRUE(result.ok()) << result.message();
  settle();
}

}  // namespace kestrava::test_support
