// LinkError and LinkResult: how the phone link reports a failure as a value, with the words a
// person needs to act on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kestrava::phone_link {

// LinkError says what went wrong. For a frame that could be read only in part, envelopeType and
// id hold what was readable, so that a waiting request can be failed at once.
struct LinkError {
  std::string message;
  std::string envelopeType;
  std::optional<std::int64_t> id;
};

// LinkResult holds a value or the LinkError that prevented it.
//
//   LinkResult<Envelope> r = decodeEnvelope(payload);
//   if (!r.ok()) logf("Phone link: {}", r.error().message);
template <typename T>
class [[nodiscard]] LinkResult {
 public:
  LinkResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  LinkResult(LinkError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const LinkError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, LinkError> v_;
};

// LinkDone is the value of a LinkResult that carries nothing but success.
struct LinkDone {};

inline LinkError linkError(std::string message) {
  return LinkError{std::move(message), {}, {}};
}

}  // namespace kestrava::phone_link
