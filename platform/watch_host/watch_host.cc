// The headless watch: navigation, lifecycle, modal presentation, inputs and snapshots.
#include "platform/watch_host/watch_host.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "core/event_center.h"
#include "core/localized_text.h"
#include "core/log.h"
#include "core/main_queue.h"
#include "screens/common/interface/increased_contrast.h"

namespace kestrava {
namespace {

// PlaceholderScreen stands in for a screen whose class is declared but not built yet: it shows
// its layout's defaults and does nothing.
class PlaceholderScreen final : public WKInterfaceController {};

// guarded runs a call into screen code; an exception is logged and goes no further.
template <class F>
void guarded(std::string_view what, const std::string& screen, F&& call) {
  runGuarded(fmt::format("screen \"{}\": {}", screen, what), std::forward<F>(call));
}

// inQuotes writes a name as the messages show it. Formatted with fmt rather than std::string's
// operator+, which g++ 12 at -O3 wrongly reports under -Wrestrict once inlined (GCC bug 105651).
std::string inQuotes(std::string_view s) {
  return fmt::format("\"{}\"", s);
}

// Searches depth first, an object before its children, so the first match in layout order wins and
// a label inside a button is found as well. The pointer leads into the layout's own vectors and is
// valid only as long as they are; nullptr means no such name.
const LayoutObject* findLayoutObject(const std::vector<LayoutObject>& objects,
                                     std::string_view name) {
  for (const auto& o : objects) {
    if (o.name == name) return &o;
    if (const auto* inner = findLayoutObject(o.children, name)) return inner;
  }
  return nullptr;
}

// Declared ahead because the two functions call each other: attaching makes each object, and a
// table's row factory attaches the objects of a new row.
void attachLayoutObjects(OutletContainer& container, const std::vector<LayoutObject>& objects,
                         const std::shared_ptr<const InterfaceLayout>& layout,
                         const std::weak_ptr<InterfaceChangeListener>& listener);

// Builds the live object for one layout entry and gives it the layout's defaults. Children are not
// made here; attachLayoutObjects adds them.
std::shared_ptr<WKInterfaceObject> makeLayoutObject(
    const LayoutObject& lo, const std::shared_ptr<const InterfaceLayout>& layout,
    const std::weak_ptr<InterfaceChangeListener>& listener) {
  std::shared_ptr<WKInterfaceObject> object;
  switch (lo.kind) {
    case InterfaceObjectKind::kLabel: {
      auto label = std::make_shared<WKInterfaceLabel>(lo.name);
      if (!lo.textKey.empty()) label->setText(localizedText(lo.textKey));
      if (lo.textColor) label->setTextColor(*lo.textColor);
      if (lo.fontSize) label->setDefaultFontSize(*lo.fontSize);
      object = label;
      break;
    }
    case InterfaceObjectKind::kButton: {
      auto button = std::make_shared<WKInterfaceButton>(lo.name);
      if (!lo.titleKey.empty()) button->setTitle(localizedText(lo.titleKey));
      button->setBackgroundColor(lo.backgroundColor);
      button->setEnabled(lo.enabled);
      button->setAlpha(lo.alpha);
      object = button;
      break;
    }
    case InterfaceObjectKind::kTable: {
      auto table = std::make_shared<WKInterfaceTable>(lo.name);
      // The factory is called later, whenever the table needs a row, so it holds its own share of
      // the layout and copies of the table's name and allowed row types instead of referring to
      // lo. The listener stays weak, so a table does not keep the host alive.
      table->setRowFactory(
          [layout, listener, allowed = lo.rowTypes, tableName = lo.name](
              std::string_view rowType) -> std::shared_ptr<WKInterfaceRowController> {
            // No row is made for a type this table does not list, even if the layout defines it
            // for another table.
            if (std::find(allowed.begin(), allowed.end(), rowType) == allowed.end()) return nullptr;
            const auto* rt = layout->rowType(rowType);
            if (!rt) return nullptr;
            auto row = makeRowController(rt->className);
            if (!row) return nullptr;
            // Each row is a container of its own, so the same object name can occur in every row
            // without clashing.
            attachLayoutObjects(*row, rt->objects, layout, listener);
            row->markLaidOut("row " + inQuotes(rowType) + " of table " + inQuotes(tableName));
            return row;
          });
      object = table;
      break;
    }
    case InterfaceObjectKind::kMap:
      object = std::make_shared<WKInterfaceMap>(lo.name);
      break;
  }
  object->setHidden(lo.hidden);
  // Attached only after the defaults are in place, so setting them is not reported to the host as
  // a change.
  object->setChangeListener(listener);
  return object;
}

// Flattens the tree: the children of a button go into the same container as the button, which lets
// findOutlet reach an object by name at whatever level the layout puts it. The nesting itself
// survives only in the layout.
void attachLayoutObjects(OutletContainer& container, const std::vector<LayoutObject>& objects,
                         const std::shared_ptr<const InterfaceLayout>& layout,
                         const std::weak_ptr<InterfaceChangeListener>& listener) {
  for (const auto& lo : objects) {
    container.attachOutlet(makeLayoutObject(lo, layout, listener));
    attachLayoutObjects(container, lo.children, layout, listener);
  }
}

// What lies behind an object as it is snapshotted: the fill it is drawn on (the screens'
// colour, none for the screen's black) and whether the increased-contrast palette is shown.
struct Backdrop {
  bool increaseContrast = false;
  std::optional<Color> fill;

  // Gives the colour to show for text on this fill; without increased contrast the colour passes
  // through unchanged.
  Color text(Color color) const {
    return increaseContrast ? increasedContrast(ColorRole::kText, color, fill) : color;
  }
};

// Walks the layout for structure and order and reads the current state from the live objects in
// container. The casts below rely on makeLayoutObject having built each object with the kind its
// layout entry names.
ObjectSnapshot snapshotObject(const LayoutObject& lo, const OutletContainer& container,
                              const InterfaceLayout& layout, const Backdrop& backdrop) {
  ObjectSnapshot out;
  out.name = lo.name;
  out.kind = lo.kind;
  auto object = container.findOutlet(lo.name);
  // With no live object under that name, the snapshot carries just the name and the kind.
  if (!object) return out;
  out.hidden = object->isHidden();
  switch (lo.kind) {
    case InterfaceObjectKind::kLabel: {
      const auto& label = static_cast<const WKInterfaceLabel&>(*object);
      out.text = label.text();
      out.attributed = label.isAttributed();
      out.runs = label.attributedText();
      // Only the snapshot's runs are recoloured, so the live label keeps the colours the screen
      // gave it. A run without a colour stays without one.
      for (TextRun& run : out.runs) {
        if (run.color) run.color = backdrop.text(*run.color);
      }
      out.textColor = backdrop.text(label.textColor());
      out.fontSize = label.fontSize();
      break;
    }
    case InterfaceObjectKind::kButton: {
      const auto& button = static_cast<const WKInterfaceButton&>(*object);
      out.title = button.title();
      // Holds the button's own colour, not the adjusted one reported in backgroundColor, so text
      // colours are worked out from the original fill. A button without a background gives its
      // children no fill, whatever lies behind the button.
      const Backdrop inside{backdrop.increaseContrast, button.backgroundColor()};
      out.backgroundColor = button.backgroundColor();
      if (out.backgroundColor && backdrop.increaseContrast) {
        out.backgroundColor = increasedContrast(ColorRole::kFill, *out.backgroundColor);
      }
      out.titleColor = inside.text(palette::kWhite);
      out.enabled = button.isEnabled();
      out.alpha = button.alpha();
      out.action = lo.action;
      if (lo.segue) out.segue = lo.segue->destination;
      out.children.reserve(lo.children.size());
      for (const auto& child : lo.children) {
        // The same container is passed on because attachLayoutObjects put the children beside
        // their button; only the backdrop changes.
        out.children.push_back(snapshotObject(child, container, layout, inside));
      }
      break;
    }
    case InterfaceObjectKind::kTable: {
      const auto& table = static_cast<const WKInterfaceTable&>(*object);
      out.rowType = table.rowType();
      if (lo.rowSegue) out.rowSegue = lo.rowSegue->destination;
      // Null when the table's current row type is not in the layout; each row is then still
      // listed, but with no objects, so the row count stays right.
      const auto* rowType = layout.rowType(table.rowType());
      const auto& rows = table.rows();
      out.rows.reserve(rows.size());
      for (const auto& row : rows) {
        RowSnapshot rs;
        rs.rowType = table.rowType();
        if (rowType) {
          rs.objects.reserve(rowType->objects.size());
          for (const auto& ro : rowType->objects)
            rs.objects.push_back(snapshotObject(ro, *row, layout, backdrop));
        }
        out.rows.push_back(std::move(rs));
      }
      break;
    }
    case InterfaceObjectKind::kMap: {
      const auto& map = static_cast<const WKInterfaceMap&>(*object);
      out.region = map.region();
      out.pins = map.annotations();
      break;
    }
  }
  return out;
}

}  // namespace

// Hosts need to be owned by a shared_ptr: weak_from_this gives screens, row factories and posted
// tasks their way back to the host, and without a shared owner it would be empty.
std::shared_ptr<WatchHost> WatchHost::create(std::shared_ptr<const InterfaceLayout> layout,
                                             std::shared_ptr<const ScreenClassRegistry> registry) {
  return std::make_shared<WatchHost>(std::move(layout), std::move(registry));
}

WatchHost::WatchHost(std::shared_ptr<const InterfaceLayout> layout,
                     std::shared_ptr<const ScreenClassRegistry> registry)
    : layout_(std::move(layout)), registry_(std::move(registry)) {}

WatchHost::~WatchHost() {
  // Screens kept alive elsewhere (a queued task, say) must not act as shown ones any more.
  for (auto& screen : stack_) {
    screen.controller->endHosting();
    EventCenter::defaultCenter().removeObserver(std::weak_ptr<const void>(screen.controller));
  }
}

Status WatchHost::start() {
  checkMainThread("WatchHost::start");
  if (started_) return Status::error("the watch has already started");
  if (performing_) return Status::error("the watch is in the middle of a step");
  const auto* initial = layout_->screen(layout_->initialScreen());
  if (!initial) return Status::error("the layout has no initial screen");
  // Set before the first screen opens, so from here on inputs are accepted and another start is
  // refused. A first screen that fails to build does not fail the start, as openScreen shows a
  // placeholder instead.
  started_ = true;
  // Capturing the pointer is fine because it leads into layout_, which the host shares ownership
  // of.
  perform([this, initial] { openScreen(*initial, PlistValue()); });
  return Status::success();
}

// ---- Steps and lifecycle.

void WatchHost::perform(std::function<void()> step) {
  // Steps do not nest. When screen code running inside a step asks for navigation, the request
  // waits here and runs in order once that step is over, so stack_ and modal_ do not change under
  // the running step. If a button's action pushes a screen and then pops, the push runs first,
  // then the pop, both before the outer perform returns. A step must not let an exception out, or
  // performing_ would stay set.
  if (performing_) {
    pending_.push_back(std::move(step));
    return;
  }
  performing_ = true;
  step();
  while (!pending_.empty()) {
    auto next = std::move(pending_.front());
    pending_.pop_front();
    next();
  }
  performing_ = false;
  // One report after the whole chain of steps, so a published snapshot shows the settled result
  // and not a state in between.
  interfaceChanged();
}

Status WatchHost::performInput(const char* what, std::function<Status()> input) {
  checkMainThread(what);
  if (!started_) return Status::error("the watch has not started");
  // Refused rather than queued: the step below captures result and input by reference, and a
  // queued one would run after this function had returned. Past this check perform runs the step
  // at once, so result is filled in by the time it is returned.
  if (performing_) return Status::error("the watch is in the middle of a step");
  Status result;
  perform([&] {
    // An input meets the watch as shown: a dismissal still settling finishes first.
    settleUncovering();
    result = input();
  });
  // Tells how the input itself went. Navigation it set off has also finished by now, but its
  // problems are only logged.
  return result;
}

// The order matters: outlets are attached before awakeWithContext so the screen can fill them in,
// and the screen is on the stack before it wakes. Activation comes last, so a screen wakes before
// its first willActivate. screenLayout must belong to layout_, since the Screen keeps a pointer to
// it.
void WatchHost::openScreen(const LayoutScreen& screenLayout, const PlistValue& context) {
  Screen screen;
  screen.layout = &screenLayout;
  auto cls = registry_->find(screenLayout.className);
  if (cls && cls->isBuilt()) {
    guarded("creation", screenLayout.identifier, [&] { screen.controller = cls->factory(); });
  }
  // Reached for an unknown class, a class that is not built, and a factory that threw or returned
  // null.
  if (!screen.controller) {
    screen.controller = std::make_shared<PlaceholderScreen>();
    screen.placeholder = true;
    logf("screen \"{}\": class {} is not built yet; a placeholder is shown",
         screenLayout.identifier, screenLayout.className);
  }
  // Passed on weakly because the host owns its screens; a strong reference back would keep both
  // alive for good.
  auto self = weak_from_this();
  screen.controller->attachToHost(self, screenLayout.identifier, screenLayout.className);
  attachLayoutObjects(*screen.controller, screenLayout.objects, layout_,
                      std::weak_ptr<InterfaceChangeListener>(self));
  // A copy, because screen is moved into the stack on the next line and the call below still needs
  // the controller.
  auto controller = screen.controller;
  stack_.push_back(std::move(screen));
  guarded("awakeWithContext", screenLayout.identifier,
          [&] { controller->awakeWithContext(context); });
  updateActivation();
}

// Brings the active flags in line with what is visible: the top screen when nothing covers it,
// otherwise none. It acts only on differences, so calling it again with nothing changed does
// nothing. For a stack of A, active, and a newly pushed B, A gets didDeactivate first and then B
// gets willActivate.
void WatchHost::updateActivation() {
  std::optional<std::size_t> wanted;
  if (!modal_ && !stack_.empty()) wanted = stack_.size() - 1;
  for (std::size_t i = 0; i < stack_.size(); ++i) {
    // While a modal is open wanted is empty, and an empty optional differs from every index, so
    // whichever screen was active is deactivated.
    if (stack_[i].active && wanted != i) {
      // The flag changes before the screen is told, so the host's state is already right while
      // screen code runs.
      stack_[i].active = false;
      auto controller = stack_[i].controller;
      guarded("didDeactivate", controller->layoutIdentifier(),
              [&] { controller->didDeactivate(); });
    }
  }
  if (wanted && *wanted < stack_.size() && !stack_[*wanted].active) {
    stack_[*wanted].active = true;
    auto controller = stack_[*wanted].controller;
    guarded("willActivate", controller->layoutIdentifier(), [&] { controller->willActivate(); });
  }
}

// Used before screens are taken off the stack, so that a leaving screen hears didDeactivate while
// it is still hosted. Callers follow with updateActivation to wake the screen that comes into
// view.
void WatchHost::deactivateActive() {
  for (auto& screen : stack_) {
    if (!screen.active) continue;
    screen.active = false;
    auto controller = screen.controller;
    guarded("didDeactivate", controller->layoutIdentifier(), [&] { controller->didDeactivate(); });
  }
}

// Final step for a screen already removed from stack_. Once its hosting has ended, requests it
// still has queued are dropped by their isHosted checks.
void WatchHost::endScreen(Screen& screen) {
  auto& controller = screen.controller;
  controller->endHosting();
  EventCenter::defaultCenter().removeObserver(std::weak_ptr<const void>(controller));
  // The modal refers to its presenter by plain pointer, so it may not outlast that screen. It is
  // simply dropped here: a text input closed this way does not have its completion called.
  if (modal_ && modal_->presenter == controller.get()) {
    logf("screen \"{}\" closed with its {} still open; it closes too",
         controller->layoutIdentifier(), modal_->alert ? "alert" : "text input");
    modal_.reset();
  }
}

// The root screen is never popped, which keeps stack_ from becoming empty once the watch has
// started; inputTarget relies on that.
void WatchHost::popTop() {
  if (stack_.size() <= 1) return;
  deactivateActive();
  // Moved out so that the controller lives until endScreen is done with it.
  Screen top = std::move(stack_.back());
  stack_.pop_back();
  endScreen(top);
  updateActivation();
}

// Compares identity, not names, as the same layout screen can be on the stack more than once.
// Index 0 is the root.
std::optional<std::size_t> WatchHost::indexOf(const WKInterfaceController& controller) const {
  for (std::size_t i = 0; i < stack_.size(); ++i) {
    if (stack_[i].controller.get() == &controller) return i;
  }
  return std::nullopt;
}

// Finishes a dismissal made by dismissController. Both the posted task and the next input call
// this, and whichever comes first does the work; the cleared flag makes the other a no-op. If a
// new modal has opened meanwhile, updateActivation leaves the screen covered.
void WatchHost::settleUncovering() {
  if (!uncoverPending_) return;
  uncoverPending_ = false;
  updateActivation();
  // The list is emptied before any completion runs, so each one is called once.
  auto completions = std::exchange(uncoverCompletions_, {});
  for (auto& cancelled : completions) {
    guarded("text input completion", "text input", [&] { cancelled(std::nullopt); });
  }
}

// Hands the text input's completion to the caller instead of calling it, because callers differ in
// when it may run. The result is empty for an alert, for no modal at all, or when the input had no
// completion.
TextInputCompletion WatchHost::closeModal() {
  TextInputCompletion completion;
  if (modal_ && modal_->textInput) completion = std::move(modal_->textInput->completion);
  modal_.reset();
  return completion;
}

void WatchHost::openModal(WKInterfaceController& from, Modal modal) {
  if (!indexOf(from)) {
    logf("screen \"{}\" is not on the watch; what it presents is dropped", from.layoutIdentifier());
    return;
  }
  TextInputCompletion cancelled;
  if (modal_) {
    if (modal_->alert) {
      logf("alert \"{}\" closed by a newer presentation", modal_->alert->title.value_or(""));
    }
    cancelled = closeModal();
  }
  // A plain pointer is enough: the presenter was just found on the stack, and endScreen drops the
  // modal when that screen closes.
  modal.presenter = &from;
  modal_ = std::move(modal);
  // With modal_ set this deactivates the screen underneath. When one modal replaces another
  // nothing is active, and no screen is called.
  updateActivation();
  if (cancelled) cancelled(std::nullopt);
}

// ---- InterfaceHost.

void WatchHost::pushController(WKInterfaceController& from, std::string name, PlistValue context) {
  checkMainThread("pushControllerWithName");
  // The step may have to wait in the queue, so it holds the controller alive until then. The other
  // requests below do the same.
  auto keep = from.shared_from_this();
  perform([this, keep, name = std::move(name), context = std::move(context)] {
    // Asked when the step runs, not when it was requested: an earlier step in the queue may have
    // closed this screen.
    if (!keep->isHosted()) return;
    const auto* target = layout_->screen(name);
    if (!target) {
      logf("pushControllerWithName: the layout has no screen \"{}\"", name);
      return;
    }
    // Under an open modal the new screen is stacked and awakened, but it activates only once the
    // modal is gone.
    openScreen(*target, context);
  });
}

void WatchHost::popController(WKInterfaceController& from) {
  checkMainThread("popController");
  auto keep = from.shared_from_this();
  perform([this, keep] {
    // Takes off the top screen, which need not be the one that asked: with A below B, a request
    // from A closes B.
    if (keep->isHosted()) popTop();
  });
}

void WatchHost::popToRootController(WKInterfaceController& from) {
  checkMainThread("popToRootController");
  auto keep = from.shared_from_this();
  perform([this, keep] {
    if (!keep->isHosted() || stack_.size() <= 1) return;
    // Deactivating once up front and activating once at the end spares the screens in between.
    // From root, A, B the order is: B deactivates, B ends, A ends, root activates; A is never
    // shown on the way.
    deactivateActive();
    while (stack_.size() > 1) {
      Screen top = std::move(stack_.back());
      stack_.pop_back();
      endScreen(top);
    }
    updateActivation();
  });
}

void WatchHost::dismissController(WKInterfaceController& from) {
  checkMainThread("dismissController");
  auto keep = from.shared_from_this();
  perform([this, keep] {
    // Closes whatever modal is open, whichever screen presented it.
    if (!keep->isHosted() || !modal_) return;
    // The screen underneath comes into view once the main thread is done with the current task:
    // an alert presented right after the dismissal (the alert presenter replaces alerts that way)
    // keeps it covered, so it never activates, and fetches again, for an instant it was not shown.
    if (auto cancelled = closeModal()) uncoverCompletions_.push_back(std::move(cancelled));
    // Several dismissals before the settling share one task; their completions have been collected
    // above and run together.
    if (uncoverPending_) return;
    uncoverPending_ = true;
    // Held weakly, so a host that is gone by then is left alone. The step inside takes a plain
    // pointer because the host itself holds its queue; a shared one waiting there would make the
    // host own itself.
    postToMain([weak = weak_from_this()] {
      if (auto host = weak.lock()) host->perform([raw = host.get()] { raw->settleUncovering(); });
    });
  });
}

void WatchHost::presentAlert(WKInterfaceController& from, AlertPresentation alert) {
  checkMainThread("presentAlertControllerWithTitle");
  auto keep = from.shared_from_this();
  perform([this, keep, alert = std::move(alert)]() mutable {
    if (!keep->isHosted()) return;
    // It opens all the same, but tapAlertButton has no valid index for it, so it goes away only by
    // a dismissal, a newer presentation or its presenter closing.
    if (alert.actions.empty()) logf("alert \"{}\" has no buttons", alert.title.value_or(""));
    Modal modal;
    modal.alert = std::move(alert);
    openModal(*keep, std::move(modal));
  });
}

void WatchHost::presentTextInput(WKInterfaceController& from, TextInputPresentation input) {
  checkMainThread("presentTextInputControllerWithSuggestions");
  auto keep = from.shared_from_this();
  // The lambda is mutable so that the presentation, completion included, can be moved into the
  // modal instead of copied.
  perform([this, keep, input = std::move(input)]() mutable {
    if (!keep->isHosted()) return;
    Modal modal;
    modal.textInput = std::move(input);
    openModal(*keep, std::move(modal));
  });
}

// ---- Inputs.

Result<const LayoutObject*> WatchHost::inputTarget(std::string_view name,
                                                   InterfaceObjectKind kind) const {
  // Shared gate for taps: only an object on the top screen, of the expected kind, present and not
  // hidden, can be touched. After a success the caller may look up the outlet by the same name and
  // cast it without further checks.
  if (modal_) {
    return Status::error(modal_->alert ? "an alert covers the screen"
                                       : "a text input covers the screen");
  }
  const auto& top = stack_.back();
  const auto* lo = findLayoutObject(top.layout->objects, name);
  if (!lo) {
    return Status::error("screen " + inQuotes(top.layout->identifier) + " has no object named " +
                         inQuotes(name));
  }
  if (lo->kind != kind) {
    return Status::error(inQuotes(name) + " is a " + std::string(kindName(lo->kind)) + ", not a " +
                         std::string(kindName(kind)));
  }
  auto object = top.controller->findOutlet(name);
  if (!object || object->isHidden()) {
    return Status::error(std::string(kindName(kind)) + " " + inQuotes(name) + " is hidden");
  }
  return lo;
}

Status WatchHost::tapButton(std::string_view name) {
  return performInput("WatchHost::tapButton", [&]() -> Status {
    auto target = inputTarget(name, InterfaceObjectKind::kButton);
    if (!target.ok()) return target.status();
    const auto* lo = target.value();
    const auto& top = stack_.back();
    auto button = std::static_pointer_cast<WKInterfaceButton>(top.controller->findOutlet(name));
    if (!button->isEnabled()) return Status::error("button " + inQuotes(name) + " is disabled");
    // A segue takes precedence over an action. Its destination is used unchecked because a
    // validated layout has only segues to existing screens.
    if (lo->segue) {
      openScreen(*layout_->screen(lo->segue->destination), PlistValue());
      return Status::success();
    }
    if (lo->action.empty()) return Status::error("button " + inQuotes(name) + " has no action");
    auto cls = registry_->find(top.layout->className);
    auto action = cls ? cls->actions.find(lo->action) : decltype(cls->actions)::const_iterator();
    // The order of these tests counts: when cls is null the iterator above is a mere default
    // value, and !cls ends the test before it is compared or read.
    if (top.placeholder || !cls || action == cls->actions.end() || !action->second) {
      return Status::error("screen " + inQuotes(top.layout->identifier) + " (class " +
                           top.layout->className + ") is not built yet; " + inQuotes(lo->action) +
                           " cannot run");
    }
    // Keeps the screen alive while its action runs. Navigation the action asks for waits until
    // this step is over. An action that throws is logged, and the tap still counts as a success.
    auto controller = top.controller;
    guarded(lo->action, top.layout->identifier, [&] { action->second(*controller); });
    return Status::success();
  });
}

Status WatchHost::tapTableRow(std::string_view tableName, std::size_t row) {
  return performInput("WatchHost::tapTableRow", [&]() -> Status {
    auto target = inputTarget(tableName, InterfaceObjectKind::kTable);
    if (!target.ok()) return target.status();
    const auto* lo = target.value();
    const auto& top = stack_.back();
    auto table = std::static_pointer_cast<WKInterfaceTable>(top.controller->findOutlet(tableName));
    // Rows count from 0, so a table of 3 rows accepts 0 to 2.
    if (row >= table->numberOfRows()) {
      return Status::error("table " + inQuotes(tableName) + " has " +
                           std::to_string(table->numberOfRows()) + " rows; no row " +
                           std::to_string(row));
    }
    // Copies rather than uses of top, which refers into stack_ and goes stale when openScreen adds
    // a screen.
    auto controller = top.controller;
    const auto identifier = top.layout->identifier;
    // A table either follows its segue or reports the selection, not both.
    if (lo->rowSegue) {
      // Stays absent if the screen's code throws; the destination still opens, with no context.
      PlistValue context;
      guarded("contextForSegueWithIdentifier", identifier, [&] {
        context = controller->contextForSegueWithIdentifier(lo->rowSegue->identifier, *table, row);
      });
      openScreen(*layout_->screen(lo->rowSegue->destination), context);
    } else {
      guarded("tableDidSelectRowAtIndex", identifier,
              [&] { controller->tableDidSelectRowAtIndex(*table, row); });
    }
    return Status::success();
  });
}

Status WatchHost::tapAlertButton(std::size_t index) {
  return performInput("WatchHost::tapAlertButton", [&]() -> Status {
    if (!modal_ || !modal_->alert) return Status::error("no alert is open");
    const auto& actions = modal_->alert->actions;
    if (index >= actions.size()) {
      return Status::error("the alert has " + std::to_string(actions.size()) +
                           " buttons; no button " + std::to_string(index));
    }
    // Copied first because closeModal destroys the alert, and with it the list that actions refers
    // to.
    auto action = actions[index];
    closeModal();
    // The screen underneath is active again before the button's code runs. An alert that code
    // presents is queued and opens after this step.
    updateActivation();
    guarded("alert button " + inQuotes(action->title()), "alert", [&] { action->run(); });
    return Status::success();
  });
}

Status WatchHost::answerTextInput(std::vector<std::string> texts) {
  return performInput("WatchHost::answerTextInput", [&]() -> Status {
    if (!modal_ || !modal_->textInput) return Status::error("no text input is open");
    // Taken out before the modal is gone, then called once the screen is active again. An empty
    // list of texts still reaches it as an answer; cancelling passes nullopt instead.
    auto completion = closeModal();
    updateActivation();
    if (completion) {
      guarded("text input completion", "text input", [&] { completion(std::move(texts)); });
    }
    return Status::success();
  });
}

Status WatchHost::cancelTextInput() {
  return performInput("WatchHost::cancelTextInput", [&]() -> Status {
    if (!modal_ || !modal_->textInput) return Status::error("no text input is open");
    // Unlike dismissController, which leaves the uncovering to a later task, this activates the
    // screen and calls the completion within the same step.
    auto completion = closeModal();
    updateActivation();
    if (completion) {
      guarded("text input completion", "text input", [&] { completion(std::nullopt); });
    }
    return Status::success();
  });
}

Status WatchHost::goBack() {
  return performInput("WatchHost::goBack", [&]() -> Status {
    // A modal has to be answered or dismissed first; going back does not close it.
    if (modal_) {
      return Status::error(modal_->alert ? "an alert covers the screen"
                                         : "a text input covers the screen");
    }
    if (stack_.size() <= 1) return Status::error("the root screen has no way back");
    popTop();
    return Status::success();
  });
}

// ---- Reading the watch.

std::shared_ptr<WKInterfaceController> WatchHost::screenAt(std::size_t index) const {
  // Index 0 is the root screen, and an index past the top gives nullptr.
  return index < stack_.size() ? stack_[index].controller : nullptr;
}

std::shared_ptr<WKInterfaceController> WatchHost::topScreen() const {
  return stack_.empty() ? nullptr : stack_.back().controller;
}

bool WatchHost::hasOpenAlert() const {
  return modal_ && modal_->alert;
}
bool WatchHost::hasOpenTextInput() const {
  return modal_ && modal_->textInput;
}

// Checks the rules that hold between steps: a stack that is not empty, no ended screen on it, and
// exactly one active screen, the top one, or none under a modal. In the middle of a step these may
// be broken for a moment. Before start there is nothing to check.
Status WatchHost::checkConsistency() const {
  checkMainThread("WatchHost::checkConsistency");
  if (!started_) return Status::success();
  if (stack_.empty()) return Status::error("the navigation stack is empty");
  for (std::size_t i = 0; i < stack_.size(); ++i) {
    if (stack_[i].controller->hostingEnded()) {
      return Status::error(fmt::format("screen {} ({}) has ended but is still on the stack", i,
                                       stack_[i].layout->identifier));
    }
  }
  const auto active =
      std::count_if(stack_.begin(), stack_.end(), [](const Screen& s) { return s.active; });
  if (modal_) {
    // Both ways a modal can have lost its screen: no presenter at all, or one that is no longer on
    // the stack.
    if (!modal_->presenter || !indexOf(*modal_->presenter)) {
      return Status::error(modal_->alert ? "an alert is open over a screen that has closed"
                                         : "a text input is open over a screen that has closed");
    }
    if (active != 0) return Status::error("a screen is active under an open alert or text input");
  } else if (uncoverPending_ && active == 0) {
    // A dismissal settles in a task of its own; the top screen activates then (or already did,
    // when navigation came first).
  } else if (active != 1 || !stack_.back().active) {
    return Status::error(fmt::format("{} screens are active and the top one {}", active,
                                     stack_.back().active ? "is" : "is not"));
  }
  return Status::success();
}

WatchSnapshot WatchHost::snapshot() const {
  checkMainThread("WatchHost::snapshot");
  // Reads the state as it is now but reuses the number of the last publish, so it can show changes
  // that the published snapshot with the same number does not have.
  return buildSnapshot(sequence_.load());
}

void WatchHost::setIncreaseContrast(bool on) {
  checkMainThread("WatchHost::setIncreaseContrast");
  if (increaseContrast_ == on) return;
  increaseContrast_ = on;
  interfaceChanged();  // every screen is drawn again in the palette now shown
}

// Copies the state from root to top into plain data that does not refer back to the screens. It
// reads the live objects and the stack without a lock, so it belongs on the main thread.
WatchSnapshot WatchHost::buildSnapshot(std::uint64_t sequence) const {
  WatchSnapshot out;
  out.sequence = sequence;
  out.increaseContrast = increaseContrast_;
  // Screens start with no fill; snapshotObject replaces it inside a button.
  const Backdrop backdrop{increaseContrast_, std::nullopt};
  for (std::size_t i = 0; i < stack_.size(); ++i) {
    const auto& screen = stack_[i];
    ScreenSnapshot s;
    s.identifier = screen.layout->identifier;
    s.className = screen.layout->className;
    if (!screen.layout->titleKey.empty()) s.title = localizedText(screen.layout->titleKey);
    s.placeholder = screen.placeholder;
    s.busy = screen.controller->isBusy();
    s.active = screen.active;
    s.objects.reserve(screen.layout->objects.size());
    for (const auto& lo : screen.layout->objects) {
      s.objects.push_back(snapshotObject(lo, *screen.controller, *layout_, backdrop));
    }
    // Left unset when no screen is active, as under a modal.
    if (screen.active) out.activeIndex = i;
    out.stack.push_back(std::move(s));
  }
  if (modal_) {
    const auto presenter = indexOf(*modal_->presenter).value_or(0);
    if (modal_->alert) {
      AlertSnapshot a;
      a.title = modal_->alert->title;
      a.message = modal_->alert->message;
      // Kept in the alert's order, so a button's position here is the index tapAlertButton takes.
      for (const auto& action : modal_->alert->actions) a.buttons.push_back(action->title());
      a.presenter = presenter;
      out.alert = std::move(a);
    } else if (modal_->textInput) {
      out.textInput =
          TextInputSnapshot{modal_->textInput->suggestions, modal_->textInput->mode, presenter};
    }
  }
  return out;
}

std::shared_ptr<const WatchSnapshot> WatchHost::latestSnapshot() const {
  // The lock covers only copying the pointer. The snapshot behind it is const, so callers read it
  // without holding anything.
  MutexLock lock(mu_);
  return latest_;
}

std::uint64_t WatchHost::addSnapshotObserver(SnapshotObserver observer) {
  // The number returned is the one removeSnapshotObserver expects.
  return observers_.add(std::move(observer));
}

void WatchHost::removeSnapshotObserver(std::uint64_t id) {
  observers_.remove(id);
}

void WatchHost::interfaceChanged() {
  // Gathers a burst of changes into one snapshot: the first call sets the flag and posts a task,
  // and later calls return here until publish clears it. Three labels changed in one task give one
  // publish.
  if (publishPending_.exchange(true)) return;
  std::weak_ptr<WatchHost> weak = weak_from_this();
  postToMain([weak] {
    if (auto host = weak.lock()) host->publish();
  });
}

void WatchHost::publish() {
  // Cleared before the state is read: a change arriving after this point posts another publish,
  // whereas clearing it at the end could swallow that change.
  publishPending_ = false;
  auto snapshot = std::make_shared<const WatchSnapshot>(buildSnapshot(++sequence_));
  {
    MutexLock lock(mu_);
    // Stored before the observers are told, so one that calls latestSnapshot finds this snapshot
    // or a newer one. The lock ends with this block, as holding it during notify would block such
    // a call.
    latest_ = snapshot;
  }
  observers_.notify("snapshot observer", *snapshot);
}

}  // namespace kestrava
