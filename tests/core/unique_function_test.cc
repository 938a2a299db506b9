// The move-only callable behind every task: what it holds, when it is empty, what it gives back.
#include "core/unique_function.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace kestrava {
namespace {

int twice(int n) {
  return 2 * n;
}

TEST(UniqueFunction, HoldsAMoveOnlyCallableAndMovesIt) {
  auto owned = std::make_unique<std::string>("kept");
  UniqueFunction<std::string(const std::string&)> f =
      [owned = std::move(owned)](const std::string& suffix) { return *owned + suffix; };
  UniqueFunction<std::string(const std::string&)> moved = std::move(f);
  EXPECT_FALSE(f);  // NOLINT(bugprone-use-after-move): a moved-from wrapper is empty
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved("!"), "kept!");
}

TEST(UniqueFunction, IsEmptyForNullAndForAnEmptyStdFunction) {
  int (*none)(int) = nullptr;
  const std::function<int(int)> emptyFunction;
  EXPECT_FALSE(UniqueFunction<int(int)>());
  EXPECT_FALSE(UniqueFunction<int(int)>(nullptr));
  EXPECT_FALSE(UniqueFunction<int(int)>(none));
  EXPECT_FALSE(UniqueFunction<int(int)>(emptyFunction));
  UniqueFunction<int(int)> f = &twice;
  EXPECT_EQ(f(21), 42);
  f = nullptr;
  EXPECT_FALSE(f);
}

TEST(UniqueFunction, KeepsAMutableCallablesStateBetweenCalls) {
  UniqueFunction<int()> counter = [n = 0]() mutable { return ++n; };
  counter();
  EXPECT_EQ(counter(), 2);
}

}  // namespace
}  // namespace kestrava
