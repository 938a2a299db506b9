// Nesting checks on nlohmann's SAX reader, which keeps its own stack instead of recursing.
#include "core/json_nesting.h"

#include <nlohmann/json.hpp>

namespace kestrava {
namespace {

using nlohmann::json;

// DepthCounter counts the containers open around each event and stops past maxDepth.
class DepthCounter final : public nlohmann::json_sax<json> {
 public:
  explicit DepthCounter(std::size_t maxDepth) : maxDepth_(maxDepth) {}

  bool null() override { return step(); }
  bool boolean(bool) override { return step(); }
  bool number_integer(number_integer_t) override { return step(); }
  bool number_unsigned(number_unsigned_t) override { return step(); }
  bool number_float(number_float_t, const string_t&) override { return step(); }
  bool string(string_t&) override { return step(); }
  bool binary(binary_t&) override { return step(); }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return step(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    check_.verdict = JsonNesting::kMalformed;
    return false;
  }

  // result is the check once sax_parse returned (accepted: what it returned).
  JsonNestingCheck result(bool accepted) {
    if (!accepted && check_.verdict == JsonNesting::kWithin) {
      check_.verdict = JsonNesting::kMalformed;
    }
    return check_;
  }

 private:
  bool step() {
    ++check_.events;
    return true;
  }
  bool enter() {
    step();
    if (++depth_ <= maxDepth_) return true;
    check_.verdict = JsonNesting::kTooDeep;
    return false;
  }
  bool leave() {
    step();
    if (depth_ == 0) return false;  // the reader never closes more than it opened
    --depth_;
    return true;
  }

  const std::size_t maxDepth_;
  std::size_t depth_ = 0;
  JsonNestingCheck check_;
};

}  // namespace

JsonNestingCheck checkJsonNesting(std::string_view text, std::size_t maxDepth) {
  DepthCounter counter(maxDepth);
  try {
    return counter.result(json::sax_parse(text.begin(), text.end(), &counter));
  } catch (const json::exception&) {
    return counter.result(false);
  }
}

JsonNestingCheck checkCborNesting(const std::vector<std::uint8_t>& bytes, std::size_t maxDepth) {
  DepthCounter counter(maxDepth);
  // The binary reader throws for some damage even when its handler would stop it.
  try {
    return counter.result(json::sax_parse(bytes, &counter, json::input_format_t::cbor, true));
  } catch (const json::exception&) {
    return counter.result(false);
  }
}

}  // namespace kestrava
