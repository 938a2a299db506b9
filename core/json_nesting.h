// The nesting depth of a JSON text or a CBOR document, checked in one pass that builds nothing,
// before a reader that builds values (and recurses, or rescans) sees the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrava {

// JsonNesting is what a check found: the document nests within the limit, past it, or it is not
// a document at all (the reader that follows says why).
enum class JsonNesting { kWithin, kTooDeep, kMalformed };

// JsonNestingCheck: the verdict, and the events read to reach it (each value, key and container
// end once): the work done, in proportion to the document's length.
struct JsonNestingCheck {
  JsonNesting verdict = JsonNesting::kWithin;
  std::size_t events = 0;
};

// checkJsonNesting reads text and stops at the first container nested more than maxDepth deep
// (maxDepth containers, one inside the other, are within):
//   if (checkJsonNesting(text, 256).verdict == JsonNesting::kTooDeep) return refuse();
//   json value = json::parse(text);
JsonNestingCheck checkJsonNesting(std::string_view text, std::size_t maxDepth);

// checkCborNesting does the same for a CBOR document (strict: nothing may follow it).
JsonNestingCheck checkCborNesting(const std::vector<std::uint8_t>& bytes, std::size_t maxDepth);

}  // namespace kestrava
