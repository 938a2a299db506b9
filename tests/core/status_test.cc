// Status, Result and runGuarded.
#include "core/status.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"

namespace kestrava {
namespace {

TEST(Status, FailureCarriesItsMessageAndContext) {
  // The context goes in front of the message with ": " between them, so the text reads from the
  // place to the cause.
  Status s = Status::error("database is locked").withContext("suite.x.sqlite3");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "suite.x.sqlite3: database is locked");
  // Adding context to a success leaves it a success, so a caller can add context without testing
  // ok() first.
  EXPECT_TRUE(Status::success().withContext("anything").ok());
  EXPECT_EQ(Status().message(), "");
}

TEST(Result, HoldsAValueOrTheFailure) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 7);
  EXPECT_TRUE(good.status().ok());

  Result<int> bad = Result<int>::error("no number at line 3");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "no number at line 3");
  // A failure holds no int, so valueOr hands back its argument, here -1.
  EXPECT_EQ(bad.valueOr(-1), -1);
}

TEST(Result, MadeFromASuccessIsStillAFailure) {
  // A success status brings no string with it, so the conversion has to yield a failure; an ok()
  // result here would promise a value that does not exist.
  Result<std::string> r = Status::success();
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("without a value"), std::string::npos);
}

TEST(RunGuarded, TurnsExceptionsIntoOneLogLine) {
  // The capture has to exist before the guarded calls, or their log lines would go elsewhere.
  ScopedLogCapture capture;
  EXPECT_TRUE(runGuarded("quiet", [] {}));
  EXPECT_FALSE(runGuarded("handler for \"X\"", [] { throw std::runtime_error("boom"); }));
  // An int is no std::exception and has no what(), so its line ends at "failed" with no colon or
  // reason.
  EXPECT_FALSE(runGuarded("handler for \"Y\"", [] { throw 3; }));
  const auto lines = capture.sink().lines();
  // Three calls leave two lines because the successful one logs nothing. The assertion stops the
  // test here if the count is off, since the indexing below relies on it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "handler for \"X\" failed: boom");
  EXPECT_EQ(lines[1], "handler for \"Y\" failed");
}

TEST(CallGuarded, GivesTheValueOrTheExceptionAsAFailure) {
  Result<int> value = callGuarded([] { return 4; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), 4);

  // The explicit return type is needed: a lambda that only throws would be deduced to return void,
  // which does not fit Result<int>.
  Result<int> thrown = callGuarded([]() -> int { throw std::runtime_error("locale gone"); });
  EXPECT_EQ(thrown.message(), "locale gone");
  Result<int> odd = callGuarded([]() -> int { throw 3; });
  EXPECT_EQ(odd.message(), "unknown error");
}

}  // namespace
}  // namespace kestrava
