// Frames, envelopes and the translation between PlistValue and libplist nodes.
#include "platform/phone_link/wire_codec.h"

#include <fmt/format.h>
#include <plist/plist.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/compat/std_compat.h"
#include "platform/phone_link/bplist_shape.h"

namespace kestrava::phone_link {
namespace {

// Turns an envelope into a length-prefixed binary property list and back. On the way out,
// encodeFrame makes a dictionary of the envelope, toNode copies it into a libplist tree, and
// toBinary writes the bytes that go behind a four-byte length. On the way in, FrameReader cuts the
// received stream into payloads, and decodeEnvelope checks the shape of one, parses it, copies the
// tree into PlistValue and reads the envelope's fields. Failures come back as statuses. The
// conversion functions keep no state between calls; FrameReader holds the bytes not yet taken and
// a failure that lasts.
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// Seconds from 1970-01-01 (PlistDate's epoch) to 2001-01-01 (the property-list epoch).
constexpr std::int64_t kPlistEpochSeconds = 978307200;

// plist_free releases a node with everything below it, so a Node must own a root or a detached
// tree. Once a child is put into a container, the container owns it, which is why toNode calls
// release() at that point.
struct NodeFree {
  void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeFree>;

// The buffer comes from plist_to_bin and goes back through libplist's own release function, so
// that both ends use the same allocator.
struct BinFree {
  void operator()(char* bin) const { plist_to_bin_free(bin); }
};
using Bin = std::unique_ptr<char, BinFree>;

// isUtf8WithoutNul: text is well-formed UTF-8 (no surrogates, no overlong forms) without NUL.
// Most text is ASCII, which is checked a byte at a time without decoding.
bool isUtf8WithoutNul(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  // U8_NEXT works with int32_t offsets, so a longer text is refused before its size is narrowed.
  if (size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return false;
  const auto length = static_cast<int32_t>(size);
  int32_t i = 0;
  while (i < length) {
    if (bytes[i] < 0x80) {
      if (bytes[i] == 0) return false;
      ++i;
      continue;
    }
    UChar32 c = 0;
    // U8_NEXT moves i past the whole sequence and sets c negative when it is malformed. C3 A9
    // gives U+00E9 and moves i by two; the overlong C0 80 and the surrogate ED A0 80 both give a
    // negative c.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string formatMicros(std::int64_t micros) {
  return fmt::format("{} µs after 1970-01-01", micros);
}

// withArticle names a kind for a message: "an integer", "a string".
std::string withArticle(PlistValue::Kind kind) {
  const std::string_view name = kindName(kind);
  const bool vowel =
      !name.empty() && std::string_view("aeiou").find(name[0]) != std::string_view::npos;
  return fmt::format("{} {}", vowel ? "an" : "a", name);
}

// ---- PlistValue -> libplist ----

Result<Node> toNode(const PlistValue& value, int depth);

Result<Node> containerTooDeep() {
  return Status::error(fmt::format("the message is nested deeper than {} levels (or holds itself)",
                                   kMaxNestingDepth));
}

// Copies one value and, through recursion, all it holds into a new tree that the caller owns. The
// depth is 0 for the root and grows by one per container. A container at kMaxNestingDepth is
// refused, while a plain value there still passes. This limit also ends the recursion for a
// container that holds itself. In a frame the envelope's own dictionary takes the first level, so
// a message body starts at depth 1.
Result<Node> toNode(const PlistValue& value, int depth) {
  if (const std::string* text = value.string()) {
    if (!isUtf8WithoutNul(*text)) {
      return Status::error("a string that is not UTF-8 or holds a NUL character cannot be sent");
    }
    // libplist takes a C string here and would stop at the first NUL, so the check above is what
    // keeps a text from being cut short unnoticed.
    return Node(plist_new_string(text->c_str()));
  }
  if (const std::int64_t* integer = value.integer()) {
    // libplist has one unsigned 64-bit kind; it writes the two's complement bytes that a
    // reader takes as signed.
    return Node(plist_new_uint(static_cast<std::uint64_t>(*integer)));
  }
  if (const double* real = value.real()) return Node(plist_new_real(*real));
  if (const bool* boolean = value.boolean()) return Node(plist_new_bool(*boolean ? 1 : 0));
  if (const PlistDate* date = value.date()) {
    const std::int64_t micros = date->microsSinceUnixEpoch;
    // The two dates lie about 2^31 seconds either side of 2001, which is what lets the seconds fit
    // the int32_t that plist_new_date takes.
    if (micros < kFirstWireDateMicros || micros >= kEndWireDateMicros) {
      return Status::error(fmt::format(
          "the date {} lies outside 1932-12-13T20:45:52Z..2069-01-19T03:14:07Z, the range that "
          "crosses the phone link unchanged",
          formatMicros(micros)));
    }
    // Whole seconds rounded down and a fraction in [0, 1): libplist adds them into the real
    // it writes, which is exact enough to give back every microsecond.
    const std::int64_t sinceEpoch = micros - kPlistEpochSeconds * kMicrosPerSecond;
    std::int64_t seconds = sinceEpoch / kMicrosPerSecond;
    std::int64_t fraction = sinceEpoch % kMicrosPerSecond;
    // C++ division rounds toward zero, so a moment before 2001 leaves a negative remainder. For
    // -250,000 µs it gives 0 seconds and -250,000; borrowing one second makes that -1 second and
    // 750,000 µs, the same instant.
    if (fraction < 0) {
      seconds -= 1;
      fraction += kMicrosPerSecond;
    }
    return Node(plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(fraction)));
  }
  if (const PlistData* data = value.data()) {
    return Node(
        plist_new_data(reinterpret_cast<const char*>(data->bytes.data()), data->bytes.size()));
  }
  if (const PlistArrayPtr array = value.array()) {
    if (depth >= kMaxNestingDepth) return containerTooDeep();
    Node node(plist_new_array());
    Status failure;
    // The callback can only stop the walk by returning false, so the reason is carried out in
    // failure. On an early return, node frees the children already appended.
    array->forEach([&](const PlistValue& item) {
      auto child = toNode(item, depth + 1);
      if (!child.ok()) {
        failure = child.status();
        return false;
      }
      // release() hands the child to the array. If the Node kept it as well, it would be freed
      // twice.
      plist_array_append_item(node.get(), child.value().release());
      return true;
    });
    if (!failure.ok()) return failure;
    return node;
  }
  if (const PlistDictionaryPtr dictionary = value.dictionary()) {
    if (depth >= kMaxNestingDepth) return containerTooDeep();
    Node node(plist_new_dict());
    Status failure;
    dictionary->forEach([&](const std::string& key, const PlistValue& item) {
      // Keys go to libplist as C strings too, so they need the same check as string values.
      // Without it, two keys that differ only after a NUL would become one.
      if (!isUtf8WithoutNul(key)) {
        failure = Status::error("a key that is not UTF-8 or holds a NUL character cannot be sent");
        return false;
      }
      auto child = toNode(item, depth + 1);
      if (!child.ok()) {
        failure = child.status();
        return false;
      }
      plist_dict_set_item(node.get(), key.c_str(), child.value().release());
      return true;
    });
    if (!failure.ok()) return failure;
    return node;
  }
  return Status::error("an absent value cannot be sent");
}

// Writes a tree as a binary property list and copies the result into a vector, so that libplist's
// buffer can be freed on return. The node stays with the caller.
Result<std::vector<std::uint8_t>> toBinary(plist_t node) {
  char* raw = nullptr;  // plist_to_bin writes nothing unless this starts out null
  std::uint32_t length = 0;
  plist_to_bin(node, &raw, &length);
  Bin bin(raw);
  if (!bin) return Status::error("libplist could not write the message");
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bin.get());
  return std::vector<std::uint8_t>(begin, begin + length);
}

// ---- libplist -> PlistValue ----

// dateSeconds gives a date node's seconds since 2001 as the double that is on the wire.
// libplist 2.2's getter truncates the fraction and drops its sign for dates before 2001, so the
// node is written out alone (bplist00, marker 0x33, 8-byte big-endian double) and read there.
std::optional<double> dateSeconds(plist_t node) {
  // The copy has no parent, so it can be written as a root of its own without touching the tree
  // being read.
  Node copy(plist_copy(node));
  auto bin = toBinary(copy.get());
  // The header takes bytes 0 to 7, the marker is byte 8 and the double fills bytes 9 to 16, so at
  // least 17 bytes are needed before any of them is read.
  if (!bin.ok() || bin.value().size() < 17 || bin.value()[8] != 0x33) return std::nullopt;
  std::uint64_t bits = 0;
  // Shifting the most significant byte in first gives the right bits whatever the byte order of
  // the machine. The bytes 3F F0 and six zeros become 0x3FF0000000000000, which is 1.0.
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | bin.value()[9 + i];
  return compat::bitCast<double>(bits);
}

// Copies a libplist node and all below it into a PlistValue, the reverse of toNode and with the
// same depth limit. The result shares no memory with the tree, so decodePlist can free the tree on
// return. The first child that cannot be read fails the whole value.
Result<PlistValue> fromNode(plist_t node, int depth) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return PlistValue(b != 0);
    }
    case PLIST_UINT: {
      std::uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Undoes the cast in toNode: -1 travels as 0xFFFFFFFFFFFFFFFF and becomes -1 again here.
      return PlistValue(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return PlistValue(d);
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      // The pointer leads into the node's own storage. It must not be freed, and the text has to
      // be copied before the tree goes.
      const char* text = plist_get_string_ptr(node, &length);
      // The shape check let only valid Unicode without NUL through.
      return PlistValue(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_DATE: {
      const std::optional<double> seconds = dateSeconds(node);
      // Beyond ±2^62 µs the date cannot be held; NaN and infinities are no instant at all.
      if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > 4.0e12) {
        return Status::error("a date is not a finite instant");
      }
      // Splitting off the whole seconds leaves only the fraction to be scaled and rounded as a
      // double. For -0.25 s the floor is -1 and the fraction 0.75, so -1,000,000 + 750,000 gives
      // -250,000 µs from 2001, and the epoch offset then moves it to 1970. A fraction that rounds
      // up to 1,000,000 simply carries into the next second.
      const double whole = std::floor(*seconds);
      const auto micros = static_cast<std::int64_t>(whole) * kMicrosPerSecond +
                          std::llround((*seconds - whole) * kMicrosPerSecond) +
                          kPlistEpochSeconds * kMicrosPerSecond;
      return PlistValue(PlistDate{micros});
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
      return PlistValue(PlistData{bytes ? std::vector<std::uint8_t>(begin, begin + length)
                                        : std::vector<std::uint8_t>{}});
    }
    case PLIST_ARRAY: {
      if (depth >= kMaxNestingDepth) return Status::error("the property list is nested too deeply");
      std::vector<PlistValue> items;
      items.reserve(plist_array_get_size(node));
      // The iterator follows the items' links; reading by index would walk from the start
      // each time.
      plist_array_iter it = nullptr;
      plist_array_new_iter(node, &it);
      // libplist leaves the iterator to the caller, to be released with free(). Holding it here
      // covers the early return for a bad item as well.
      std::unique_ptr<void, decltype(&std::free)> iterator(it, &std::free);
      for (;;) {
        plist_t child = nullptr;
        plist_array_next_item(node, it, &child);
        if (!child) break;
        auto item = fromNode(child, depth + 1);
        if (!item.ok()) return item;
        items.push_back(std::move(item).value());
      }
      return PlistValue(PlistArray::make(std::move(items)));
    }
    case PLIST_DICT: {
      if (depth >= kMaxNestingDepth) return Status::error("the property list is nested too deeply");
      PlistDictionary::Entries entries;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      std::unique_ptr<void, decltype(&std::free)> iterator(it, &std::free);
      for (;;) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &rawKey, &item);
        // Each key is a fresh allocation that the caller must free. It is taken over before the
        // end test, so every way out of the loop body releases it.
        std::unique_ptr<char, decltype(&std::free)> key(rawKey, &std::free);
        if (!item) break;
        if (!key) return Status::error("libplist gave a dictionary item without its key");
        auto value = fromNode(item, depth + 1);
        if (!value.ok()) return value;
        // Keys usually come in order (a map wrote them), so the end is the right place.
        entries.insert_or_assign(entries.end(), std::string(key.get()), std::move(value).value());
      }
      return PlistValue(PlistDictionary::fromEntries(std::move(entries)));
    }
    case PLIST_UID:
      return Status::error("a keyed-archive UID is not a value the watch knows");
    default:
      return Status::error("the property list holds an object of an unknown kind");
  }
}

// ---- envelopes ----

constexpr std::string_view kTypeHello = "hello";
// These strings are part of the wire format, so both ends must agree on them. SocketPhoneSession's
// onUnreadableFrame compares with "reply" and "error" as literals, so a change here has to be made
// there too.
constexpr std::string_view kTypeMessage = "message";
constexpr std::string_view kTypeReply = "reply";
constexpr std::string_view kTypeError = "error";
constexpr std::string_view kTypeContext = "context";

// The decoder demands a "body" dictionary, so a null body is sent as an empty one instead of being
// left out.
PlistDictionaryPtr orEmpty(const PlistDictionaryPtr& body) {
  return body ? body : PlistDictionary::make();
}

// The keys and kinds written here must match what decodeEnvelope reads for the same type. The
// visitor needs an overload for every alternative of Envelope, or std::visit does not compile.
PlistDictionaryPtr toDictionary(const Envelope& envelope) {
  struct Visitor {
    PlistDictionaryPtr operator()(const HelloEnvelope& e) const {
      return PlistDictionary::make(
          {{"type", kTypeHello}, {"role", e.role}, {"version", e.version}});
    }
    PlistDictionaryPtr operator()(const MessageEnvelope& e) const {
      return PlistDictionary::make({{"type", kTypeMessage},
                                    {"id", e.id},
                                    {"replyExpected", e.replyExpected},
                                    {"body", orEmpty(e.body)}});
    }
    PlistDictionaryPtr operator()(const ReplyEnvelope& e) const {
      return PlistDictionary::make({{"type", kTypeReply}, {"id", e.id}, {"body", orEmpty(e.body)}});
    }
    PlistDictionaryPtr operator()(const ErrorEnvelope& e) const {
      return PlistDictionary::make(
          {{"type", kTypeError}, {"id", e.id}, {"code", e.code}, {"message", e.message}});
    }
    PlistDictionaryPtr operator()(const ContextEnvelope& e) const {
      return PlistDictionary::make({{"type", kTypeContext}, {"body", orEmpty(e.body)}});
    }
  };
  return std::visit(Visitor{}, envelope);
}

// FieldReader reads the fields of one envelope, naming the first that is missing or of the
// wrong kind.
class FieldReader {
 public:
  // Keeps a reference to the dictionary, which must outlive the reader. The getters can be called
  // one after another without checks between them, but their results may be dereferenced only once
  // failed() has returned false.
  FieldReader(const PlistDictionary& dict, std::string type)
      : dict_(dict), type_(std::move(type)) {}

  std::optional<std::int64_t> integer(std::string_view key) {
    const PlistValue v = dict_.get(key);
    if (const std::int64_t* i = v.integer()) return *i;
    fail(key, v, "an integer");
    return std::nullopt;
  }
  std::optional<bool> boolean(std::string_view key) {
    const PlistValue v = dict_.get(key);
    if (const bool* b = v.boolean()) return *b;
    fail(key, v, "a boolean");
    return std::nullopt;
  }
  std::optional<std::string> string(std::string_view key) {
    const PlistValue v = dict_.get(key);
    if (const std::string* s = v.string()) return *s;
    fail(key, v, "a string");
    return std::nullopt;
  }
  PlistDictionaryPtr dictionary(std::string_view key) {
    const PlistValue v = dict_.get(key);
    if (auto d = v.dictionary()) return d;
    fail(key, v, "a dictionary");
    return nullptr;
  }

  bool failed() const { return error_.has_value(); }
  // Call this only after failed() has returned true, since it dereferences error_. The id lets the
  // receiver tie the unreadable frame to a request.
  DecodedEnvelope error(std::optional<std::int64_t> id) const {
    return DecodedEnvelope(Status::error(*error_), type_, id);
  }

 private:
  void fail(std::string_view key, const PlistValue& v, std::string_view wanted) {
    // The first failure is kept, so the message names the earliest bad field in reading order.
    if (error_) return;
    error_ = v.isAbsent() ? fmt::format("\"{}\" envelope without \"{}\"", type_, key)
                          : fmt::format("\"{}\" envelope: \"{}\" is {}, not {}", type_, key,
                                        withArticle(v.kind()), wanted);
  }

  const PlistDictionary& dict_;
  std::string type_;
  std::optional<std::string> error_;
};

}  // namespace

std::string_view envelopeTypeName(const Envelope& envelope) {
  // The order must follow the alternatives of Envelope, because index() picks the name. A new
  // alternative without an entry here would read past the array.
  constexpr std::string_view kNames[] = {kTypeHello, kTypeMessage, kTypeReply, kTypeError,
                                         kTypeContext};
  return kNames[envelope.index()];
}

Result<std::vector<std::uint8_t>> encodePlist(const PlistValue& value) {
  auto node = toNode(value, 0);
  if (!node.ok()) return node.status();
  return toBinary(node.value().get());
}

// The shape check has to come first: it bounds depth and object count before libplist parses the
// bytes, and fromNode relies on it for valid strings.
Result<PlistValue> decodePlist(std::span<const std::uint8_t> bytes) {
  if (auto shape = checkBinaryPlistShape(bytes, {kMaxNestingDepth, kMaxExpandedObjects});
      !shape.ok()) {
    return shape;
  }
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Status::error("the property list is too long");
  }
  // raw stays null when libplist cannot parse the bytes, and the test on root below turns that
  // into an error.
  plist_t raw = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::uint32_t>(bytes.size()), &raw);
  Node root(raw);
  if (!root) return Status::error("libplist could not read the binary property list");
  return fromNode(root.get(), 0);
}

Result<std::vector<std::uint8_t>> encodeFrame(const Envelope& envelope) {
  auto payload = encodePlist(PlistValue(toDictionary(envelope)));
  if (!payload.ok()) return payload.status();
  const std::size_t size = payload.value().size();
  // FrameReader applies the same limit and gives up on the stream for good, so an oversized
  // message is refused here, where it costs one message and not the connection.
  if (size > kMaxFrameBytes) {
    return Status::error(fmt::format(
        "the message takes {} bytes, more than the {} a frame may hold", size, kMaxFrameBytes));
  }
  std::vector<std::uint8_t> frame;
  frame.reserve(kFrameHeaderBytes + size);
  // Writes the length with the most significant byte first, as next() reads it: a payload of 300
  // bytes gets the header 0, 0, 1, 44.
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  frame.insert(frame.end(), payload.value().begin(), payload.value().end());
  return frame;
}

DecodedEnvelope decodeEnvelope(std::span<const std::uint8_t> payload) {
  auto root = decodePlist(payload);
  if (!root.ok()) return root.status();
  const PlistDictionaryPtr dict = root.value().dictionary();
  if (!dict) {
    return Status::error(fmt::format("the frame's root is {}, not an envelope dictionary",
                                     withArticle(root.value().kind())));
  }
  // type points into this value, so the value needs a name and must live as long as the pointer is
  // used.
  const PlistValue typeValue = dict->get("type");
  const std::string* type = typeValue.string();
  if (!type) return Status::error("the envelope has no \"type\" string");

  FieldReader fields(*dict, *type);
  if (*type == kTypeHello) {
    auto role = fields.string("role");
    auto version = fields.integer("version");
    if (fields.failed()) return fields.error(std::nullopt);
    return Envelope(HelloEnvelope{*role, *version});
  }
  if (*type == kTypeContext) {
    auto body = fields.dictionary("body");
    if (fields.failed()) return fields.error(std::nullopt);
    return Envelope(ContextEnvelope{body});
  }
  if (*type != kTypeMessage && *type != kTypeReply && *type != kTypeError) {
    return DecodedEnvelope(Status::error(fmt::format("unknown envelope type \"{}\"", *type)),
                           *type);
  }
  // The id is read before the other fields so that an envelope with a bad body or code can still
  // report it. For a reply or an error, onUnreadableFrame then fails the waiting request at once
  // instead of leaving it to its time-out.
  const auto id = fields.integer("id");
  if (*type == kTypeMessage) {
    auto replyExpected = fields.boolean("replyExpected");
    auto body = fields.dictionary("body");
    if (fields.failed()) return fields.error(id);
    return Envelope(MessageEnvelope{*id, *replyExpected, body});
  }
  if (*type == kTypeReply) {
    auto body = fields.dictionary("body");
    if (fields.failed()) return fields.error(id);
    return Envelope(ReplyEnvelope{*id, body});
  }
  auto code = fields.integer("code");
  auto message = fields.string("message");
  // The failed() test comes first because code is empty when the field was missing or of the wrong
  // kind. The range test keeps the cast to int below from changing the value.
  if (!fields.failed() &&
      (*code < std::numeric_limits<int>::min() || *code > std::numeric_limits<int>::max())) {
    return DecodedEnvelope(Status::error("\"error\" envelope: \"code\" is out of range"), *type,
                           id);
  }
  if (fields.failed()) return fields.error(id);
  return Envelope(ErrorEnvelope{*id, static_cast<int>(*code), *message});
}

// Adds received bytes behind those still waiting. Taken bytes are removed once they make up at
// least half of the buffer, so a removal never moves more than it drops: with 100 bytes held and
// 60 taken, 40 move. After a failure the input is ignored.
void FrameReader::append(std::span<const std::uint8_t> bytes) {
  if (failed_) return;
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// Gives one payload per call. An empty optional means that more bytes are needed, and an error
// means that the stream is lost, which every later call repeats. One append may complete several
// frames, so a caller has to go on until nothing comes back. A length of zero gives an empty
// payload.
std::optional<Result<std::vector<std::uint8_t>>> FrameReader::next() {
  if (failed_) return Result<std::vector<std::uint8_t>>(Status::error("the stream is out of step"));
  if (bufferedBytes() < kFrameHeaderBytes) return std::nullopt;
  const std::uint8_t* header = buffer_.data() + start_;
  const std::size_t length = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                             (std::size_t{header[2]} << 8) | std::size_t{header[3]};
  // Checked as soon as the header is there, so an excessive length is refused without first
  // buffering that much. Past such a header there is no telling where the next frame starts, hence
  // the lasting failure.
  if (length > kMaxFrameBytes) {
    failed_ = true;
    buffer_.clear();
    start_ = 0;
    return Result<std::vector<std::uint8_t>>(Status::error(fmt::format(
        "a frame announces {} bytes, more than the {} allowed", length, kMaxFrameBytes)));
  }
  // start_ has not moved yet, so the next call reads the same header again once more bytes have
  // arrived.
  if (bufferedBytes() < kFrameHeaderBytes + length) return std::nullopt;
  const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + kFrameHeaderBytes);
  std::vector<std::uint8_t> payload(begin, begin + static_cast<std::ptrdiff_t>(length));
  start_ += kFrameHeaderBytes + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return Result<std::vector<std::uint8_t>>(std::move(payload));
}

}  // namespace kestrava::phone_link
