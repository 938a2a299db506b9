// Tests of reading the interface layout: the shipped layout loads, and a faulty one is refused
// with a message that names the fault.
#include "platform/watch_host/interface_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "screens/screen_classes.h"

namespace kestrava {
namespace {

// The registry holds the real screen classes, so this load also checks that the classes, actions
// and outlets named in the shipped layout exist in code.
TEST(InterfaceLayout, TheShippedLayoutLoadsWithTheSystemsClasses) {
  auto registry = std::make_shared<ScreenClassRegistry>();
  registerScreenClasses(*registry);
  auto loaded = loadInterfaceLayout(defaultInterfaceLayoutPath(), *registry);
  // A fatal assertion is needed because the next line dereferences loaded.value(), which has a
  // layout only after a successful load.
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  const auto& layout = *loaded.value();
  // initialScreen() gives an identifier and screen() looks it up, so the expected text is the
  // class of that screen and not its identifier.
  EXPECT_EQ(layout.screen(layout.initialScreen())->className, "InterfaceController");
  for (const char* id :
       {"Kestrava", "AssignedOrderDetails", "SegmentText", "SegmentDetails", "WorkSite"}) {
    EXPECT_NE(layout.screen(id), nullptr) << id;
  }
  EXPECT_NE(layout.rowType("AssignedOrderRowController"), nullptr);
  EXPECT_NE(layout.rowType("MenuTableRowController"), nullptr);
}

// A small valid layout; each case below breaks one thing in it.
constexpr const char* kValid = R"({
  "initialScreen": "A",
  "screens": [
    {"identifier": "A", "class": "Known", "objects": [
      {"name": "go", "kind": "button", "action": "Tap"},
      {"name": "list", "kind": "table", "rowTypes": ["Row"], "rowSegue": {"destination": "B"}}
    ]},
    {"identifier": "B", "class": "Known", "objects": [{"name": "go", "kind": "button"}]}
  ],
  "rowTypes": [{"rowType": "Row", "class": "AssignedOrderRowController", "objects": [
    {"name": "ActionBackground", "kind": "button", "objects": [{"name": "DataLabel", "kind": "label"}]}
  ]}]
})";

// Known reaches the button "go" through its one outlet.
class Known : public WKInterfaceController {
 public:
  // The body is empty because loading only looks the action up by name; no test here taps the
  // button.
  void Tap() {}
  // The outlet is bound by name and kind, so each screen of class Known must list a button "go".
  // That is why screen B in kValid has one although nothing taps it.
  Outlet<WKInterfaceButton> go{*this, "go"};
};

// Only Known and its action Tap are registered. The row class in kValid is accepted without being
// registered here.
std::shared_ptr<ScreenClassRegistry> registry() {
  auto r = std::make_shared<ScreenClassRegistry>();
  r->registerClass<Known>("Known", {{"Tap", &Known::Tap}});
  return r;
}

// Only the first match is replaced, so the from text must be long enough to pick its place. For
// example, "class": "Known", "objects": [{"name": "go" matches screen B alone, because in screen A
// a line break follows the bracket.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  // A from text that no longer occurs in kValid is reported here; the text then goes back
  // unchanged. The check is non-fatal because a fatal one cannot be used in a function that
  // returns a value.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// One case is a single edit of kValid, from one text to another, with a fragment the refusal must
// contain. The name becomes part of the test's name, so it must be unique and free of spaces.
struct Fault {
  const char* name;
  const char* from;
  const char* to;
  const char* message;
};

class InterfaceLayoutRefusal : public ::testing::TestWithParam<Fault> {};

// This shows that kValid loads unedited, so a refusal in the cases below comes from the edit and
// not from the base text.
TEST(InterfaceLayout, TheValidTestLayoutLoads) {
  auto loaded = parseInterfaceLayout(kValid, *registry());
  EXPECT_TRUE(loaded.ok()) << loaded.message();
}

TEST_P(InterfaceLayoutRefusal, RefusesTheLayoutNamingTheFault) {
  const auto& fault = GetParam();
  auto loaded = parseInterfaceLayout(replaced(kValid, fault.from, fault.to), *registry());
  ASSERT_FALSE(loaded.ok());
  // The fragment is searched for within the message, so the loader may put other words around it.
  EXPECT_NE(loaded.message().find(fault.message), std::string::npos) << loaded.message();
}

// Each edit aims at one rule. The colour 256 is one past the upper bound, and the segue added
// beside the action leads to the existing screen B, so only the combination is at fault. Renaming
// B to A also leaves the row segue to B without a target, yet the message must name the duplicate.
INSTANTIATE_TEST_SUITE_P(
    Faults, InterfaceLayoutRefusal,
    ::testing::Values(
        Fault{"UnknownClass", R"("class": "Known", "objects": [{"name": "go")",
              R"("class": "Unknwn", "objects": [{"name": "go")",
              R"(screen "B": unknown class "Unknwn")"},
        Fault{"UnknownAction", R"("action": "Tap")", R"("action": "Tapp")",
              R"(action "Tapp" is not an action of class "Known")"},
        Fault{"MissingOutlet", R"([{"name": "go", "kind": "button"}])",
              R"([{"name": "goo", "kind": "button"}])",
              R"(class "Known" needs a button named "go")"},
        Fault{"OutletOfAnotherKind", R"([{"name": "go", "kind": "button"}])",
              R"([{"name": "go", "kind": "label"}])", R"("go" must be a button)"},
        Fault{"SegueToNowhere", R"({"destination": "B"})", R"({"destination": "Z"})",
              R"(segue to "Z", which is not a screen)"},
        Fault{"UnknownRowType", R"("rowTypes": ["Row"])", R"("rowTypes": ["Rows"])",
              R"(unknown row type "Rows")"},
        Fault{"MissingRowOutlet", R"({"name": "DataLabel", "kind": "label"})",
              R"({"name": "Label", "kind": "label"})",
              R"(class "AssignedOrderRowController" needs a label named "DataLabel")"},
        Fault{"UnknownRowClass", R"("class": "AssignedOrderRowController")",
              R"("class": "OtherRow")", R"(unknown row class "OtherRow")"},
        Fault{"MissingInitialScreen", R"("initialScreen": "A")", R"("initialScreen": "Q")",
              R"(initial screen "Q" is not a screen)"},
        Fault{"DuplicateIdentifier", R"("identifier": "B")", R"("identifier": "A")",
              R"(two screens are named "A")"},
        Fault{"UnknownKey", R"("kind": "button", "action")",
              R"("kind": "button", "hiden": true, "action")", R"(unknown key "hiden")"},
        Fault{"UnknownKind", R"("kind": "table")", R"("kind": "slider")", "unknown kind"},
        Fault{"ColourOutOfRange", R"("action": "Tap"})",
              R"("action": "Tap", "backgroundColor": [0, 0, 256]})", "integer 0 to 255"},
        Fault{"ActionAndSegue", R"("action": "Tap"})",
              R"("action": "Tap", "segue": {"destination": "B"}})", "both an action and a segue"},
        Fault{"NotJson", R"("screens": [)", R"("screens": [[)", "interface layout refused"}),
    [](const ::testing::TestParamInfo<Fault>& param) { return std::string(param.param.name); });

// The path is the only clue to a file that cannot be read, so the message must repeat it.
TEST(InterfaceLayout, AMissingFileIsRefusedWithItsPath) {
  auto loaded = loadInterfaceLayout("/nonexistent/interface_layout.json", *registry());
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.message().find("/nonexistent/interface_layout.json"), std::string::npos);
}

}  // namespace
}  // namespace kestrava
