// The C++20 library facilities that not every standard library this code is built with has
// (libc++ 14, emscripten's, lacks them): the standard one where it exists, a stand-in otherwise.
#pragma once

#include <charconv>
#include <cstdint>
#include <version>

#if defined(__cpp_lib_bit_cast)
#include <bit>
#endif
#if defined(__cpp_lib_jthread)
#include <stop_token>
#else
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#endif
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace kestrava::compat {

// fromChars reads a double in the general format as std::from_chars does (no leading space or
// '+', the C locale's decimal point, result_out_of_range past double's range), also where the
// standard library converts only integers.
//
//   double value = 0;
//   auto [end, error] = compat::fromChars(text.data(), text.data() + text.size(), value);
#if defined(__cpp_lib_to_chars)
inline std::from_chars_result fromChars(const char* first, const char* last, double& value) {
  return std::from_chars(first, last, value, std::chars_format::general);
}
#else
std::from_chars_result fromChars(const char* first, const char* last, double& value);
#endif

// bitCast is std::bit_cast: the bits of one trivially copyable value read as another type of the
// same size.
template <class To, class From>
constexpr To bitCast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "bitCast needs types of the same size");
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

#if defined(__cpp_lib_jthread)
using std::nostopstate;
using std::nostopstate_t;
using std::stop_callback;
using std::stop_source;
using std::stop_token;
#else
// A stand-in for <stop_token> with the same names and behaviour for what this code uses: a
// source's request_stop runs the registered callbacks once, on the requesting thread; a callback
// registered after the request runs at once. Unlike the standard one, destroying a callback while
// request_stop runs it on another thread does not wait for it (the builds that take this stand-in
// have one thread).
struct nostopstate_t {
  explicit nostopstate_t() = default;
};
inline constexpr nostopstate_t nostopstate{};

namespace detail {
struct StopState {
  std::mutex mu;
  bool stopped = false;
  std::list<std::function<void()>*> callbacks;
};
}  // namespace detail

class stop_token {
 public:
  stop_token() noexcept = default;
  bool stop_requested() const noexcept {
    if (!state_) return false;
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->stopped;
  }
  bool stop_possible() const noexcept { return state_ != nullptr; }
  friend bool operator==(const stop_token& a, const stop_token& b) noexcept {
    return a.state_ == b.state_;
  }

 private:
  friend class stop_source;
  template <class Callback>
  friend class stop_callback;
  explicit stop_token(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::StopState> state_;
};

class stop_source {
 public:
  stop_source() : state_(std::make_shared<detail::StopState>()) {}
  explicit stop_source(nostopstate_t) noexcept {}
  stop_token get_token() const noexcept { return stop_token(state_); }
  bool stop_possible() const noexcept { return state_ != nullptr; }
  bool stop_requested() const noexcept { return get_token().stop_requested(); }
  // request_stop returns whether this call made the request (false if one was made before).
  bool request_stop() noexcept {
    if (!state_) return false;
    std::list<std::function<void()>*> callbacks;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      if (state_->stopped) return false;
      state_->stopped = true;
      callbacks.swap(state_->callbacks);
    }
    for (auto* callback : callbacks) (*callback)();
    return true;
  }
  friend bool operator==(const stop_source& a, const stop_source& b) noexcept {
    return a.state_ == b.state_;
  }

 private:
  std::shared_ptr<detail::StopState> state_;
};

template <class Callback>
class stop_callback {
 public:
  using callback_type = Callback;
  template <class C>
  explicit stop_callback(const stop_token& token, C&& callback)
      : callback_(std::forward<C>(callback)), run_([this] { callback_(); }) {
    if (!token.state_) return;
    {
      std::lock_guard<std::mutex> lock(token.state_->mu);
      if (!token.state_->stopped) {
        state_ = token.state_;
        registered_ = state_->callbacks.insert(state_->callbacks.end(), &run_);
        return;
      }
    }
    run_();
  }
  ~stop_callback() {
    if (!state_) return;
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->stopped) state_->callbacks.erase(registered_);
  }
  stop_callback(const stop_callback&) = delete;
  stop_callback& operator=(const stop_callback&) = delete;

 private:
  Callback callback_;
  std::function<void()> run_;
  std::shared_ptr<detail::StopState> state_;
  std::list<std::function<void()>*>::iterator registered_;
};
template <class Callback>
stop_callback(stop_token, Callback) -> stop_callback<Callback>;
#endif

#if defined(__cpp_lib_source_location)
using std::source_location;
#else
// A stand-in for std::source_location from the compiler's builtins.
class source_location {
 public:
  static constexpr source_location current(
      const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
      std::uint_least32_t line = __builtin_LINE(),
      std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    source_location here;
    here.file_ = file;
    here.function_ = function;
    here.line_ = line;
    here.column_ = column;
    return here;
  }
  constexpr source_location() noexcept = default;
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr std::uint_least32_t line() const noexcept { return line_; }
  constexpr std::uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};
#endif

}  // namespace kestrava::compat
