// UniqueFunction: a move-only callable wrapper, so that a task can own what it carries (a
// result, a unique_ptr, the last reference to a screen) without a shared pointer around it.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestrava {
namespace detail {

template <typename T>
struct IsStdFunction : std::false_type {};
template <typename S>
struct IsStdFunction<std::function<S>> : std::true_type {};

template <typename D>
inline constexpr bool kMayBeNull =
    std::is_pointer_v<D> || std::is_member_pointer_v<D> || IsStdFunction<D>::value;

}  // namespace detail

template <typename Signature>
class UniqueFunction;

// UniqueFunction<R(Args...)> holds any callable, copyable or not, and is itself only movable;
// an empty one (default, nullptr or moved from) tests false. Calling an empty one is a bug.
// Mutable callables are allowed: operator() is not const.
//
//   UniqueFunction<void()> task = [owned = std::make_unique<Job>()] { owned->run(); };
//   runner.post(std::move(task));
template <typename R, typename... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  UniqueFunction(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): like std::function

  template <typename F, typename D = std::decay_t<F>,
            typename = std::enable_if_t<!std::is_same_v<D, UniqueFunction> &&
                                        std::is_invocable_r_v<R, D&, Args...>>>
  UniqueFunction(F&& f)  // NOLINT(google-explicit-constructor): like std::function
  {
    if constexpr (detail::kMayBeNull<D>) {
      // A null function pointer (or an empty std::function) gives an empty wrapper.
      if (!f) return;
    }
    callable_ = std::make_unique<Holder<D>>(std::forward<F>(f));
  }

  UniqueFunction(UniqueFunction&&) noexcept = default;
  UniqueFunction& operator=(UniqueFunction&&) noexcept = default;
  UniqueFunction(const UniqueFunction&) = delete;
  UniqueFunction& operator=(const UniqueFunction&) = delete;
  ~UniqueFunction() = default;

  UniqueFunction& operator=(std::nullptr_t) {
    callable_.reset();
    return *this;
  }

  explicit operator bool() const { return callable_ != nullptr; }

  R operator()(Args... args) { return callable_->call(std::forward<Args>(args)...); }

 private:
  struct Callable {
    virtual ~Callable() = default;
    virtual R call(Args... args) = 0;
  };
  template <typename D>
  struct Holder final : Callable {
    template <typename F>
    explicit Holder(F&& f) : fn(std::forward<F>(f)) {}
    R call(Args... args) override { return std::invoke(fn, std::forward<Args>(args)...); }
    D fn;
  };

  std::unique_ptr<Callable> callable_;
};

}  // namespace kestrava
