// Trace: the numbers tasks record, in the order they ran, written and read from any thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace kestrava::test_support {

class Trace {
 public:
  void add(int n) {
    std::lock_guard lock(mu_);
    items_.push_back(n);
  }
  std::vector<int> items() const {
    std::lock_guard lock(mu_);
    return items_;
  }
  std::size_t size() const { return items().size(); }

 private:
  mutable std::mutex mu_;
  std::vector<int> items_;
};

}  // namespace kestrava::test_support
