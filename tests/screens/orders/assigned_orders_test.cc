// The assigned orders list end to end: waking and the page request, drawing rows and the paging
// buttons, the cache, paging, failed requests, opening a row, and pages the phone got wrong.
#include "screens/orders/assigned_orders.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/log.h"
#include "core/readings.h"
#include "core/testing/capturing_log_sink.h"
#include "tests/screens/orders/orders_watch.h"

namespace kestrava {
namespace {

using test_support::OrdersWatch;
using test_support::page;
using test_support::pageRequest;
using test_support::segment;
using test_support::segments;
using test_support::text;

// Drives the assigned orders list from the outside: a test opens it, plays the phone by sending
// pages, empty answers or failures, then reads back rows, buttons, alerts and requests. The
// fixture folds a paging button's visibility, enabled state and colour into one string, so one
// comparison covers all three. Two sets of records matter throughout: the list's own ordersarray
// and the cache in state_->soarray(), from which the list redraws when it comes back into view.
// newRequests() hands out what was sent since it was last called, so tests call it in step with
// their taps.
class AssignedOrdersList : public OrdersWatch {
 protected:
  // paging describes both paging buttons as "hidden" or "<enabled|disabled> <r,g,b>".
  std::string paging(std::string_view name) const {
    // Hidden is decided first, so the enabled state and colour of a hidden button never reach a
    // comparison.
    const auto b = topObject(name);
    if (b.hidden) return "hidden";
    // A button without a colour reads as -1,-1,-1, which matches no expected string, so it fails
    // the comparison instead of reading an empty optional.
    const Color c = b.backgroundColor.value_or(Color{-1, -1, -1});
    return fmt::format("{} {},{},{}", b.enabled ? "enabled" : "disabled", c.red, c.green, c.blue);
  }
};

TEST_F(AssignedOrdersList, WakingEmptiesTheCacheHidesPagingAndAsksForPageOneWhileBusy) {
  startLoggedIn();
  // Seeds the cache with one order, since a cache that was empty from the start would pass the
  // emptiness check below without anything being cleared.
  state_->setSoarray(PlistArray::makeEditable({segment("1", "1")}));
  tapButton("menubutton3");
  const auto sent = newRequests();
  ASSERT_EQ(sent.size(), 1u) << test_support::describeRequests(sent);
  EXPECT_EQ(*sent[0], *pageRequest("1"));
  EXPECT_TRUE(state_->soarray()->empty());
  EXPECT_EQ(paging("NextButton"), "hidden");
  EXPECT_EQ(paging("PreviousButton"), "hidden");
  EXPECT_TRUE(snap().top()->busy);

  showPage(page(segments(0, 3), "3"));
  EXPECT_FALSE(snap().top()->busy);
  EXPECT_EQ(rows("OrderTable").size(), 3u);
  EXPECT_EQ(list()->pageindex(), 1);
  EXPECT_EQ(list()->pagecounter(), "3");
}

// A page holds 20 records, and the buttons follow from how many pages the total fills. A total of
// 20 fits on one page, so both buttons are hidden; 21 needs a second page, so Next is enabled
// while Previous stays disabled on page 1. The " 41 records" case shows that the number is read
// despite the leading space and trailing words.
TEST_F(AssignedOrdersList, PagingButtonsFollowTotalRecordsOnTheFirstPage) {
  // The look of a button that has no page to lead to; the same colour with "enabled" would fail
  // the comparison.
  const std::string kSand = "disabled 210,201,182";
  struct Case {
    std::optional<std::string> total;
    std::string next;
    std::string previous;
  } cases[] = {
      {std::nullopt, kSand, kSand},  // "N/A": no page count, both shown
      {"N/A", kSand, kSand},
      {"20", "hidden", "hidden"},
      {"21", "enabled 109,147,70", kSand},
      {"40", "enabled 109,147,70", kSand},
      {"41", "enabled 109,147,70", kSand},
      {" 41 records", "enabled 109,147,70", kSand},
  };
  startLoggedIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total.value_or("(none)"));
    tapButton("menubutton3");
    showPage(page(segments(0, 20), c.total));
    EXPECT_EQ(paging("NextButton"), c.next);
    EXPECT_EQ(paging("PreviousButton"), c.previous);
    // Returns to the menu, so that the next case can tap menubutton3 and start from a fresh page 1
    // request.
    goBack();
  }
}

// Walks a list of 41 records from page 1 to 2 to 3 and back to 2, checking the request and both
// buttons at each stop.
TEST_F(AssignedOrdersList, NextAndPreviousDisableBothButtonsUntilThePageIsDrawn) {
  openList();
  showPage(page(segments(0, 20), "41"));

  tapButton("NextButton");
  EXPECT_EQ(*newRequests().at(0), *pageRequest("2"));
  // Waiting only disables the buttons and leaves their page 1 colours alone, so Next keeps
  // 109,147,70 although it takes no tap.
  EXPECT_EQ(paging("NextButton"), "disabled 109,147,70");
  EXPECT_EQ(paging("PreviousButton"), "disabled 210,201,182");
  // Calls the host directly because the fixture's tapButton returns nothing, and the refusal
  // itself is what is checked.
  EXPECT_FALSE(host_->tapButton("NextButton").ok()) << "a disabled button takes no tap";
  showPage(page(segments(20, 20), "41"));
  EXPECT_EQ(list()->pageindex(), 2);
  EXPECT_EQ(paging("NextButton"), "enabled 109,147,70");
  EXPECT_EQ(paging("PreviousButton"), "enabled 237,27,36");

  tapButton("NextButton");
  EXPECT_EQ(*newRequests().at(0), *pageRequest("3"));
  // Pages 1 and 2 took 40 of the 41 records, which leaves one for page 3. It is the last page, so
  // Next turns to the disabled sand colour.
  showPage(page(segments(40, 1), "41"));
  EXPECT_EQ(rows("OrderTable").size(), 1u);
  EXPECT_EQ(paging("NextButton"), "disabled 210,201,182");
  EXPECT_EQ(paging("PreviousButton"), "enabled 237,27,36");

  // Going back asks the phone for page 2 again, although that page was drawn before.
  tapButton("PreviousButton");
  EXPECT_EQ(*newRequests().at(0), *pageRequest("2"));
  showPage(page(segments(20, 20), "41"));
  EXPECT_EQ(list()->pageindex(), 2);
}

TEST_F(AssignedOrdersList, RowsAreColouredByActionAndCachedAsEditableCopies) {
  const struct {
    // A PlistValue and not a string, so that the table can also hold a number and an empty value;
    // like the unlisted "Released", they get no colour.
    PlistValue action;
    std::optional<Color> color;
  } cases[] = {
      {"Started", palette::kOrange},      {"Stopped", palette::kGrey},
      {"Completed", palette::kGreen},     {"Unactioned", palette::kRed},
      {"Accepted", palette::kLightGreen}, {"Rejected", palette::kBlack},
      {"Released", std::nullopt},         {PlistValue(3), std::nullopt},
      {PlistValue(), std::nullopt},
  };
  std::vector<PlistDictionaryPtr> records;
  // Number and segment are the same in every record, so only the action can account for a
  // difference in colour.
  for (const auto& c : cases) records.push_back(segment("9", "1", c.action));
  openList();
  showPage(page(records, "9"));

  const auto drawn = rows("OrderTable");
  // The loop indexes cases by drawn row, so the sizes must agree before it starts.
  ASSERT_EQ(drawn.size(), std::size(cases));
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(describe(cases[i].action));
    const auto* background = drawn[i].object("ActionBackground");
    ASSERT_NE(background, nullptr);
    // The layout gives the row's background no colour of its own.
    EXPECT_EQ(background->backgroundColor, cases[i].color);
    // The first run joins order number and segment number with a dash: "9" and "1" give "9-1" and
    // a line break.
    EXPECT_EQ(drawn[i].object("DataLabel")->runs.front().text, "9-1\n");
  }

  const auto cache = state_->soarray();
  ASSERT_EQ(cache->size(), records.size());
  EXPECT_TRUE(cache->isEditable());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto copy = cache->at(i).dictionary();
    EXPECT_TRUE(copy->isEditable());
    EXPECT_NE(copy, list()->ordersarray()->at(i).dictionary()) << "a copy, not the record";
  }
  // Dereferencing compares contents, whereas the check in the loop compares pointers: the cached
  // copy equals the record but is another object.
  EXPECT_EQ(*cache->at(1).dictionary(), *list()->ordersarray()->at(1).dictionary());
}

TEST_F(AssignedOrdersList, AnEmptyPageHidesTheTableShowsTheMessageAndKeepsThePagingButtons) {
  openList();
  // A total of 25 makes two pages, which leaves Next enabled for the tap that follows.
  showPage(page(segments(0, 20), "25"));
  tapButton("NextButton");
  showPage(page({}));

  EXPECT_TRUE(topObject("OrderTable").hidden);
  const auto label = topObject("NoOrdersFound");
  EXPECT_FALSE(label.hidden);
  EXPECT_EQ(label.runs, (StyledText{{text("NoOrdersMessage"), 15, palette::kWhite}}));
  // The empty page leaves the buttons as the tap on Next left them: disabled, in the colours of
  // page 1.
  EXPECT_EQ(paging("NextButton"), "disabled 109,147,70");
  EXPECT_EQ(paging("PreviousButton"), "disabled 210,201,182");
  EXPECT_TRUE(state_->soarray()->empty());

  // Records drawn afterwards bring the table back.
  onMain([&] { list()->loadview(PlistArray::make({segment("1", "1"), segment("2", "1")})); });
  EXPECT_FALSE(topObject("OrderTable").hidden);
  EXPECT_TRUE(topObject("NoOrdersFound").hidden);
  EXPECT_EQ(rows("OrderTable").size(), 2u);
}

TEST_F(AssignedOrdersList, APageWithoutInternetLeavesThePageIndexAtThePageShown) {
  openList();
  reply(PlistDictionary::make({{"NoInternetTitle", "No internet"}}));
  EXPECT_EQ(list()->pageindex(), 1);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->title, text("ATNoInternet"));
  tapAlert(0);
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"})) << "the alert's OK resets the watch";

  // Next from page 1 of 3, answered without internet: still page 1, and the next activation
  // draws page 1 with Next counting from it.
  openList();
  showPage(page(segments(0, 20), "41"));
  tapButton("NextButton");
  reply(PlistDictionary::make({{"NoInternetTitle", "No internet"}}));
  EXPECT_EQ(list()->pageindex(), 1);
  EXPECT_TRUE(alert());
  // Activates the list by hand, because tapping the alert's OK would reset the watch to Home and
  // close the list.
  onMain([&] { list()->willActivate(); });
  EXPECT_EQ(paging("PreviousButton"), "disabled 210,201,182");
  EXPECT_EQ(paging("NextButton"), "enabled 109,147,70");
}

TEST_F(AssignedOrdersList, AFailedPageRequestIsLoggedAndPagingGoesOnFromThePageShown) {
  openList();
  showPage(page(segments(0, 20), "41"));
  tapButton("NextButton");
  ScopedLogCapture log;
  fail();
  EXPECT_TRUE(log.sink().contains("getAssignedOrderswithindex : ")) << "logged";
  EXPECT_FALSE(snap().top()->busy);
  EXPECT_EQ(list()->pageindex(), 1);
  EXPECT_EQ(paging("NextButton"), "enabled 109,147,70");

  // The page asked for may still come; it is drawn as that page.
  phoneSends(page(segments(20, 20), "41"));
  // The index moves only when the page is drawn, so the list must still know after the failure
  // that page 2 was asked for.
  EXPECT_EQ(list()->pageindex(), 2);
  EXPECT_EQ(paging("PreviousButton"), "enabled 237,27,36");
}

TEST_F(AssignedOrdersList, AFailedPageRequestFromAnEmptyPageLetsPagingGoOnFromIt) {
  openList();
  showPage(page(segments(0, 20), "41"));
  tapButton("NextButton");
  showPage(page(segments(0, 0), "41"));  // page 2 of 3 came back empty
  EXPECT_FALSE(topObject("NoOrdersFound").hidden);
  // Calls the handler directly, since the empty page left both paging buttons disabled and a tap
  // would be refused.
  onMain([&] { list()->PrevClicked(); });
  fail();
  // The empty page counted as page 2, and the failed step back to page 1 leaves the index there.
  // With three pages, both neighbours exist and both buttons are enabled.
  EXPECT_EQ(list()->pageindex(), 2);
  EXPECT_EQ(paging("PreviousButton"), "enabled 237,27,36");
  EXPECT_EQ(paging("NextButton"), "enabled 109,147,70");
}

// The common sender's failure arrives on the delivery thread; the list's busy state is cleared
// on the main thread (setBusy asserts it in debug builds).
TEST_F(AssignedOrdersList, AFailedCommonRequestClearsTheBusyStateOnTheMainThread) {
  openList();
  showPage(page(segments(0, 3), "3"));
  onMain([&] {
    list()->addloader();
    list()->sendMessagetoWatchappwithDict(PlistDictionary::make({{"MenuAction", "ClockIn"}}));
  });
  // Confirms that the list is busy first; otherwise the check after the failure would prove
  // nothing.
  EXPECT_TRUE(snap().top()->busy);
  ScopedLogCapture log;
  fail();
  EXPECT_FALSE(snap().top()->busy);
}

TEST_F(AssignedOrdersList, OnePageIsDrawnPerRequest) {
  openList();
  showPage(page(segments(0, 2), "2"));
  // This page has four records and the first had two, so drawing it by mistake would show in the
  // row count.
  phoneSends(page(segments(5, 4), "4"));
  EXPECT_EQ(rows("OrderTable").size(), 2u) << "no request was waiting for the second page";
}

TEST_F(AssignedOrdersList, OpeningARowClearsTheStartedTaskFlagAndHandsOverItsRecord) {
  openList();
  const auto records = segments(0, 3);
  showPage(page(records, "3"));
  // Sets the flag by hand so that its clearing by the tap can be seen.
  state_->setIsStartedTaskClicked(true);
  tapRow("OrderTable", 2);
  EXPECT_FALSE(state_->isStartedTaskClicked());
  ASSERT_NE(details(), nullptr);
  EXPECT_EQ(*details()->dict(), *records[2]);
  EXPECT_NE(details()->dict(), list()->ordersarray()->at(2).dictionary()) << "its own copy";
  EXPECT_FALSE(host_->tapTableRow("Menutable", 7).ok());
}

TEST_F(AssignedOrdersList, AfterDetailsTheListRedrawsFromTheCacheWithoutAskingThePhone) {
  openList();
  showPage(page(segments(0, 2), "2"));
  tapRow("OrderTable", 1);
  // What the detail screen does through the order list maintenance.
  state_->soarray()->at(1).dictionary()->set("Action", "Accepted");
  goBack();
  // With no request sent, the new colour below can only have come from the changed cache entry.
  EXPECT_TRUE(newRequests().empty());
  EXPECT_EQ(rows("OrderTable").at(1).object("ActionBackground")->backgroundColor,
            palette::kLightGreen);
}

TEST_F(AssignedOrdersList, PagesThePhoneGotWrongAreDrawnWithoutLosingRowAlignment) {
  openList();
  ScopedLogCapture log;
  showPage(PlistDictionary::make({{"Orders", "not a list"}}));
  EXPECT_TRUE(log.sink().contains("not a list"));
  EXPECT_FALSE(topObject("NoOrdersFound").hidden);
  EXPECT_TRUE(state_->soarray()->empty());

  // Reopens the list to get a new page request waiting, because a page is drawn only for a
  // request.
  goBack();
  tapButton("menubutton3");
  const auto good = segments(0, 2);
  showPage(PlistDictionary::make(
      {{"Orders", PlistArray::make({good[0], "stray", PlistArray::make(), good[1]})}}));
  EXPECT_TRUE(log.sink().contains("not an order record"));
  ASSERT_EQ(rows("OrderTable").size(), 2u);
  ASSERT_EQ(state_->soarray()->size(), 2u);
  // Row 1 is the second good record, but index 1 of the array sent is "stray". Opening the right
  // record shows that bad entries are dropped from rows and records alike.
  tapRow("OrderTable", 1);
  EXPECT_EQ(*details()->dict(), *good[1]) << "rows and records stay aligned";
}

}  // namespace
}  // namespace kestrava
