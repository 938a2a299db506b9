// The phone link's wire format: each frame is a 4-byte big-endian length and a binary property
// list (bplist00) whose root is an envelope dictionary. docs/phone-link.md describes it for peers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/plist_value.h"
#include "core/status.h"

namespace kestrava::phone_link {

// A frame's payload may not exceed this; a longer frame is refused before it is read.
inline constexpr std::size_t kMaxFrameBytes = 16u * 1024u * 1024u;
inline constexpr std::size_t kFrameHeaderBytes = 4;
inline constexpr std::int64_t kWireVersion = 1;

// Limits on the shape of a received property list, checked before libplist parses it (its
// parser recurses once per level and copies shared objects, so depth and fan-out are bounded
// here): nesting levels and objects after expanding shared references.
inline constexpr int kMaxNestingDepth = 256;
inline constexpr std::size_t kMaxExpandedObjects = 1'000'000;

// The range of dates that cross exactly: libplist holds whole seconds since 2001-01-01 in a
// signed 32-bit field, so 1932-12-13T20:45:52Z up to (not including) 2069-01-19T03:14:08Z.
inline constexpr std::int64_t kFirstWireDateMicros = (978307200LL - 2147483648LL) * 1'000'000LL;
inline constexpr std::int64_t kEndWireDateMicros = (978307200LL + 2147483648LL) * 1'000'000LL;

inline constexpr std::string_view kRoleWatch = "watch";
inline constexpr std::string_view kRolePhone = "phone";

// The envelopes. A body is never null once decoded; an encoder treats a null body as empty.
struct HelloEnvelope {
  std::string role;
  std::int64_t version = kWireVersion;
};
struct MessageEnvelope {
  std::int64_t id = 0;
  bool replyExpected = true;
  PlistDictionaryPtr body;
};
struct ReplyEnvelope {
  std::int64_t id = 0;
  PlistDictionaryPtr body;
};
struct ErrorEnvelope {
  std::int64_t id = 0;
  int code = 0;
  std::string message;
};
struct ContextEnvelope {
  PlistDictionaryPtr body;
};
using Envelope =
    std::variant<HelloEnvelope, MessageEnvelope, ReplyEnvelope, ErrorEnvelope, ContextEnvelope>;

// envelopeTypeName is the "type" text of an envelope: "hello", "message", ...
std::string_view envelopeTypeName(const Envelope& envelope);

// encodePlist writes value as a binary property list. It refuses, with the reason, what
// cannot come back unchanged: an absent value, a date outside the wire range, a string or key
// that is not UTF-8 or holds a NUL, nesting deeper than kMaxNestingDepth (a container that holds
// itself included).
Result<std::vector<std::uint8_t>> encodePlist(const PlistValue& value);

// decodePlist reads a binary property list, trusting nothing in it: anything that is not a
// well-formed bplist00 within the shape limits, or holds a kind PlistValue has no room for, is
// refused with the reason. Containers come back fixed.
Result<PlistValue> decodePlist(std::span<const std::uint8_t> bytes);

// encodeFrame writes envelope as one whole frame, header included; refused as encodePlist
// refuses, or when the payload would exceed kMaxFrameBytes.
Result<std::vector<std::uint8_t>> encodeFrame(const Envelope& envelope);

// DecodedEnvelope is the envelope of one frame, or why it could not be read. For a frame that
// could be read only in part, envelopeType and id hold what was readable, so that a waiting
// request can be failed at once.
struct [[nodiscard]] DecodedEnvelope : Result<Envelope> {
  DecodedEnvelope(Envelope envelope) : Result<Envelope>(std::move(envelope)) {}
  DecodedEnvelope(Status failure, std::string readableType = {},
                  std::optional<std::int64_t> readableId = std::nullopt)
      : Result<Envelope>(std::move(failure)),
        envelopeType(std::move(readableType)),
        id(readableId) {}

  std::string envelopeType;
  std::optional<std::int64_t> id;
};

// decodeEnvelope reads the payload of one frame (the header already taken off). A failure names
// what is wrong and keeps the envelope's type and id when those were readable.
DecodedEnvelope decodeEnvelope(std::span<const std::uint8_t> payload);

// FrameReader cuts a byte stream into frame payloads. It holds at most one frame's bytes and
// refuses a header announcing more than kMaxFrameBytes before any of that frame is stored.
//
//   reader.append(bytes);
//   while (auto frame = reader.next()) { if (!frame->ok()) close(); else handle(frame->value()); }
class FrameReader {
 public:
  void append(std::span<const std::uint8_t> bytes);
  // next returns the next whole payload, a failure once the stream is out of step (it stays
  // failed), or nothing until more bytes arrive.
  std::optional<Result<std::vector<std::uint8_t>>> next();
  // bufferedBytes counts bytes received but not yet handed out: more than zero at the end of
  // the stream means the last frame was cut short.
  std::size_t bufferedBytes() const { return buffer_.size() - start_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  bool failed_ = false;
};

}  // namespace kestrava::phone_link
