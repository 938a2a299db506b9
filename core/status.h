// Status and Result<T>: how a failure travels as a value, with the words a person needs to act on
// it; runGuarded keeps an exception from crossing a handler or a seam.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrava {

// Status is success or a failure message that says what failed and where.
//
//   Status s = store.write(key, value);
//   if (!s.ok()) logf("settings: {}", s.message());
class [[nodiscard]] Status {
 public:
  // A default Status is success.
  Status() = default;

  static Status success() { return Status(); }
  // error makes a failure. The message names the place and what went wrong
  // ("settings.sqlite3: database is locked").
  static Status error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !message_.has_value(); }
  // message is empty for success.
  const std::string& message() const;

  // withContext prefixes a failure's message with "<context>: "; success stays success.
  Status withContext(std::string_view context) const;

 private:
  explicit Status(std::string message) : message_(std::move(message)) {}
  std::optional<std::string> message_;
};

// Result holds a value or the failed Status that prevented it.
//
//   Result<Layout> layout = loadInterfaceLayout(path);
//   if (!layout.ok()) return layout.status();
//   use(layout.value());
template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Status>,
                "Result<Status> says nothing more than Status: use Status");

 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // A Result made from a Status must be a failure: a value-less success is a programming error,
  // turned into a failure that says so rather than undefined behaviour.
  Result(Status status)
      : v_(std::in_place_index<1>, status.ok()
                                       ? Status::error("internal error: success without a value")
                                       : std::move(status)) {}

  static Result error(std::string message) { return Result(Status::error(std::move(message))); }

  bool ok() const { return v_.index() == 0; }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // status is success when a value is held.
  Status status() const { return ok() ? Status() : std::get<1>(v_); }
  // message is empty when a value is held.
  const std::string& message() const;

  // valueOr gives the value, or fallback on failure.
  T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Status> v_;
};

namespace detail {
const std::string& emptyMessage();
// describeCurrentException is what() of the exception being handled, or empty when it is not a
// std::exception. REQUIRES: called inside a catch block.
std::string describeCurrentException();
// logGuardFailure writes "<where> failed: <what>", or "<where> failed" when what is empty.
void logGuardFailure(std::string_view where, std::string_view what);
}  // namespace detail

inline const std::string& Status::message() const {
  return message_ ? *message_ : detail::emptyMessage();
}

template <typename T>
const std::string& Result<T>::message() const {
  return ok() ? detail::emptyMessage() : std::get<1>(v_).message();
}

// runGuarded runs fn and turns any exception it throws into one log line naming where; it returns
// whether fn completed. Handlers and seam entry points run their bodies through it so that no
// exception crosses them.
//
//   runGuarded("handler for \"ResetWatch\"", [&] { handler(note); });
template <typename Fn>
bool runGuarded(std::string_view where, Fn&& fn) noexcept {
  try {
    std::invoke(std::forward<Fn>(fn));
    return true;
  } catch (...) {
    detail::logGuardFailure(where, detail::describeCurrentException());
  }
  return false;
}

// callGuarded runs fn and returns its value, or the failure its exception describes ("unknown
// error" for one that is not a std::exception), for callers that log in their own words.
//
//   Result<std::string> code = callGuarded([&] { return chooseLanguage(); });
template <typename Fn>
auto callGuarded(Fn&& fn) noexcept -> Result<std::invoke_result_t<Fn>> {
  static_assert(!std::is_void_v<std::invoke_result_t<Fn>>, "a void call: use runGuarded");
  try {
    return std::invoke(std::forward<Fn>(fn));
  } catch (...) {
    std::string what = detail::describeCurrentException();
    return Status::error(what.empty() ? "unknown error" : std::move(what));
  }
}

}  // namespace kestrava
