// Tests of the phone link's wire codec: every value kind crosses unchanged, what cannot cross is
// refused, and nothing read from the wire is trusted.
#include "platform/phone_link/wire_codec.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/compat/std_compat.h"
#include "tests/platform/phone_link/raw_bplist.h"

namespace kestrava::phone_link {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::arrayOfRefs;
using test_support::bplistOf;
using test_support::envelopeHolding;

// Microseconds in a second. PlistDate counts microseconds, while a date on the wire is a double
// holding seconds.
constexpr std::int64_t kMicros = 1'000'000;
// 2001-01-01 00:00 UTC as Unix time, the instant from which binary property lists count dates.
// Dates before it are negative on the wire, so the cases below sit on both sides of it.
constexpr std::int64_t kYear2001Micros = 978307200LL * kMicros;

// Sends a value through the codec and back, as the entry "v" of a message body. A failure in
// either direction is recorded with EXPECT and an early return of a default value, because ASSERT
// cannot be used in a function that returns something. The caller's comparison then runs against
// that default value.
PlistValue roundTrip(const PlistValue& value) {
  auto frame = encodeFrame(MessageEnvelope{7, true, PlistDictionary::make({{"v", value}})});
  EXPECT_TRUE(frame.ok()) << frame.message();
  if (!frame.ok()) return {};
  // encodeFrame puts the length header in front of the payload, but decodeEnvelope takes the
  // payload alone, so the header has to be skipped first.
  auto envelope = decodeEnvelope(std::span(frame.value()).subspan(kFrameHeaderBytes));
  EXPECT_TRUE(envelope.ok()) << envelope.message();
  if (!envelope.ok()) return {};
  return std::get<MessageEnvelope>(envelope.value()).body->get("v");
}

// One row of the table below. The name becomes part of the test's name, so it must be unique in
// the table and made of letters, digits or underscores.
struct ValueCase {
  std::string name;
  PlistValue value;
};

class WireValueRoundTrip : public testing::TestWithParam<ValueCase> {};

// Compares the kinds apart from the values, so that the test does not depend on how == treats a
// whole real such as 2.0 beside the integer 2. Comparing kind names rather than enumerators makes
// a failure readable.
TEST_P(WireValueRoundTrip, ComesBackOfTheSameKindAndEqual) {
  const PlistValue& sent = GetParam().value;
  const PlistValue back = roundTrip(sent);
  EXPECT_EQ(kindName(back.kind()), kindName(sent.kind()));
  EXPECT_EQ(back, sent) << "sent " << describe(sent) << ", got " << describe(back);
}

// Takes microseconds since the Unix epoch, not since 2001: dateAt(0) is the start of 1970.
PlistDate dateAt(std::int64_t micros) {
  return PlistDate{micros};
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, WireValueRoundTrip,
    testing::Values(
        ValueCase{"EmptyString", PlistValue("")},
        ValueCase{"AsciiString", PlistValue("ServiceOrderNo")},
        ValueCase{"AccentedString", PlistValue("Réparé à Zürich")},
        ValueCase{"AstralString", PlistValue("done \xf0\x9f\x98\x80 ok")},
        ValueCase{"NumericString", PlistValue("3600")}, ValueCase{"Zero", PlistValue(0)},
        ValueCase{"SmallInteger", PlistValue(255)}, ValueCase{"Integer256", PlistValue(256)},
        ValueCase{"Integer2To32", PlistValue(std::int64_t{4294967296})},
        ValueCase{"MinusOne", PlistValue(-1)}, ValueCase{"MinusFive", PlistValue(-5)},
        ValueCase{"LargestInteger", PlistValue(std::numeric_limits<std::int64_t>::max())},
        ValueCase{"SmallestInteger", PlistValue(std::numeric_limits<std::int64_t>::min())},
        ValueCase{"RealWithFraction", PlistValue(3600.5)}, ValueCase{"RealTenth", PlistValue(0.1)},
        ValueCase{"WholeReal", PlistValue(2.0)}, ValueCase{"NegativeReal", PlistValue(-1.25e-300)},
        ValueCase{"HugeReal", PlistValue(1.0e308)}, ValueCase{"True", PlistValue(true)},
        ValueCase{"False", PlistValue(false)},
        ValueCase{"Date2001", PlistValue(dateAt(kYear2001Micros))},
        ValueCase{"DateJustBefore2001", PlistValue(dateAt(kYear2001Micros - 1))},
        ValueCase{"DateHalfSecondBefore2001", PlistValue(dateAt(kYear2001Micros - kMicros / 2))},
        ValueCase{"Date1970", PlistValue(dateAt(0))},
        ValueCase{"DateWithMicros", PlistValue(dateAt(1'700'000'000'123'457))},
        ValueCase{"FirstDate", PlistValue(dateAt(kFirstWireDateMicros))},
        ValueCase{"SecondDate", PlistValue(dateAt(kFirstWireDateMicros + 1))},
        ValueCase{"LastDate", PlistValue(dateAt(kEndWireDateMicros - 1))},
        ValueCase{"EmptyData", PlistValue(PlistData{})},
        ValueCase{"BinaryData", PlistValue(PlistData{{0, 1, 0xFF, 0, 0x80}})},
        ValueCase{"EmptyArray", PlistValue(PlistArray::make())},
        ValueCase{"MixedArray",
                  PlistValue(PlistArray::make({PlistValue("a"), PlistValue(-3), PlistValue(1.5),
                                               PlistValue(PlistArray::make({PlistValue(true)}))}))},
        ValueCase{"EmptyDictionary", PlistValue(PlistDictionary::make())},
        ValueCase{"NestedRecord",
                  PlistValue(PlistDictionary::make(
                      {{"ServiceOrderNo", "SO-1"},
                       {"WorksiteAddress", PlistDictionary::make({{"City", "Lyon"}})},
                       {"Stamp", dateAt(kYear2001Micros - 1'234'567)},
                       {"Offset", -3600},
                       {"Orders", PlistArray::make({PlistValue(
                                      PlistDictionary::make({{"TotalRecords", "45"}}))})}}))}),
    [](const testing::TestParamInfo<ValueCase>& param) { return param.param.name; });

TEST(WireDates, EveryMicrosecondAcrossTheRangeComesBackExactly) {
  std::mt19937_64 random(20240611);
  // Both bounds of this distribution are inclusive, so the exclusive end of the range is lowered
  // by one.
  std::uniform_int_distribution<std::int64_t> anyDate(kFirstWireDateMicros, kEndWireDateMicros - 1);
  auto array = PlistArray::makeEditable();
  std::vector<PlistValue> sent;
  for (int i = 0; i < 5000; ++i) sent.emplace_back(dateAt(anyDate(random)));
  const PlistValue back = roundTrip(PlistValue(PlistArray::make(sent)));
  ASSERT_TRUE(back.array());
  const auto items = back.array()->items();
  // Must hold before the loop, which indexes both lists with the same i.
  ASSERT_EQ(items.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(items[i], sent[i]) << "date " << sent[i].date()->microsSinceUnixEpoch
                                 << " came back as " << describe(items[i]);
  }
}

// A value the encoder has to reject. The field why is a piece of the expected error text, not the
// whole message, so the wording around it can change freely.
struct RefusedCase {
  std::string name;
  PlistValue value;
  std::string why;
};

class WireRefusesToSend : public testing::TestWithParam<RefusedCase> {};

// The value is again the entry "v" of a message body, so the refusal has to come from the
// encoder's walk into the body and reach the caller of encodeFrame.
TEST_P(WireRefusesToSend, SaysWhyInsteadOfChangingTheValue) {
  auto frame =
      encodeFrame(MessageEnvelope{1, true, PlistDictionary::make({{"v", GetParam().value}})});
  ASSERT_FALSE(frame.ok());
  EXPECT_NE(frame.message().find(GetParam().why), std::string::npos) << frame.message();
}

// The two border dates are the nearest ones outside the range: one microsecond before the first,
// and the exclusive end itself. 4102444800 is the start of 2100. The string with a NUL is built
// with its length, 3, since a plain literal would stop at "a". The byte 0xff occurs nowhere in
// UTF-8, and 0xc3 opens a two-byte character whose second byte is absent. The last case checks
// that keys are examined as well as values.
INSTANTIATE_TEST_SUITE_P(
    ValuesThatCannotCross, WireRefusesToSend,
    testing::Values(
        RefusedCase{"DateBefore1932", PlistValue(dateAt(kFirstWireDateMicros - 1)), "1932-12-13"},
        RefusedCase{"DateAfter2069", PlistValue(dateAt(kEndWireDateMicros)), "2069-01-19"},
        RefusedCase{"DateFarFuture", PlistValue(dateAt(4102444800LL * kMicros)), "outside"},
        RefusedCase{"StringWithNul", PlistValue(std::string("a\0b", 3)), "NUL"},
        RefusedCase{"StringNotUtf8", PlistValue("bad \xff"), "UTF-8"},
        RefusedCase{"KeyNotUtf8", PlistValue(PlistDictionary::make({{"\xc3", 1}})), "key"}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

// The encoder has to notice the loop and return an error rather than follow it forever. This can
// be a plain TEST beside the fixture of the same name because the table's tests run under the
// prefixed suite name ValuesThatCannotCross/WireRefusesToSend.
TEST(WireRefusesToSend, ADictionaryThatHoldsItself) {
  auto loop = PlistDictionary::makeEditable();
  loop->set("self", loop);
  auto frame = encodeFrame(ContextEnvelope{loop});
  // EXPECT rather than ASSERT, so that the remove below still runs after a failure and the
  // dictionary does not go on holding itself.
  EXPECT_FALSE(frame.ok());
  loop->remove("self");
}

// Sends one envelope of each of the five types and compares them field by field. A new envelope
// type needs an entry in this list and, if it has fields other than id and body, its own branch in
// the visitor.
TEST(WireEnvelopes, EachTypeComesBackWithItsFields) {
  const auto body = PlistDictionary::make({{"GetConfig", "getdata"}});
  const std::vector<Envelope> sent = {
      HelloEnvelope{"watch", 1}, MessageEnvelope{42, false, body},
      ReplyEnvelope{-3, body},   ErrorEnvelope{9, 7012, "no reply in time"},
      ContextEnvelope{body},
  };
  for (const Envelope& envelope : sent) {
    auto frame = encodeFrame(envelope);
    ASSERT_TRUE(frame.ok()) << frame.message();
    const Bytes& bytes = frame.value();
    // The header is the payload's length in four bytes, highest first, and does not count itself.
    // A payload of 300 bytes starts with 0, 0, 1, 44, since 1 * 256 + 44 = 300.
    const std::size_t length = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                               (std::size_t{bytes[2]} << 8) | bytes[3];
    ASSERT_EQ(length + kFrameHeaderBytes, bytes.size());
    auto back = decodeEnvelope(std::span(bytes).subspan(kFrameHeaderBytes));
    ASSERT_TRUE(back.ok()) << back.message();
    // Has to be an ASSERT: the std::get in the visitor below throws if the type that came back is
    // not the type that was sent.
    ASSERT_EQ(back.value().index(), envelope.index()) << envelopeTypeName(envelope);
    std::visit(
        [&](const auto& got) {
          using T = std::decay_t<decltype(got)>;
          const T& want = std::get<T>(envelope);
          if constexpr (std::is_same_v<T, HelloEnvelope>) {
            EXPECT_EQ(got.role, want.role);
            EXPECT_EQ(got.version, want.version);
          } else if constexpr (std::is_same_v<T, ErrorEnvelope>) {
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.code, want.code);
            EXPECT_EQ(got.message, want.message);
          } else if constexpr (std::is_same_v<T, ContextEnvelope>) {
            // Bodies are held by pointer, and decoding builds a new dictionary, so the pointers
            // are dereferenced to compare contents rather than addresses.
            EXPECT_EQ(*got.body, *want.body);
          } else {
            // Messages and replies share this branch, as both have an id and a body; replyExpected
            // exists only on the message, hence the inner check.
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(*got.body, *want.body);
            if constexpr (std::is_same_v<T, MessageEnvelope>) {
              EXPECT_EQ(got.replyExpected, want.replyExpected);
            }
          }
        },
        back.value());
  }
}

// A sender may leave the body null, but the receiver still gets a dictionary it can read without a
// null check.
TEST(WireEnvelopes, ANullBodyTravelsAsAnEmptyDictionary) {
  auto frame = encodeFrame(ReplyEnvelope{1, nullptr});
  ASSERT_TRUE(frame.ok());
  auto back = decodeEnvelope(std::span(frame.value()).subspan(kFrameHeaderBytes));
  ASSERT_TRUE(back.ok());
  ASSERT_NE(std::get<ReplyEnvelope>(back.value()).body, nullptr);
  EXPECT_TRUE(std::get<ReplyEnvelope>(back.value()).body->empty());
}

// ---- hostile and malformed payloads ----

Bytes payloadOf(const PlistValue& root) {
  // Encodes a bare property list, with no frame header and no envelope around it, which is the
  // form decodeEnvelope reads.
  auto bytes = encodePlist(root);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? bytes.value() : Bytes{};
}

// Builds an envelope from loose fields instead of through encodeFrame. The envelope structs could
// not express a missing field or one of the wrong kind, which is what the cases below need.
Bytes envelopeWith(std::initializer_list<std::pair<std::string, PlistValue>> fields) {
  return payloadOf(PlistValue(PlistDictionary::make(fields)));
}

// For a depth of 3 the objects are [1], [2] and [], each number being the index of the object
// held. The indexes are 16 bits wide, so depth must not exceed 65536. At the 60000 used below, a
// reader that recursed without a limit could run out of stack.
Bytes deeplyNested(int depth) {
  // Object i is an array holding object i+1; the last one is empty.
  std::vector<Bytes> objects;
  for (int i = 0; i < depth; ++i) {
    objects.push_back(i + 1 < depth ? arrayOfRefs({static_cast<std::uint16_t>(i + 1)})
                                    : arrayOfRefs({}));
  }
  return bplistOf(objects);
}

// Only 21 objects are stored and the nesting is shallow, with no loop, so neither the depth limit
// nor the check for self-holding objects applies. What stops it is the count of objects visited:
// five levels down there are already 16^5 = 1048576, above the limit of 1000000.
Bytes sharedBlowUp() {
  // Each level holds the level below it sixteen times: 16^20 objects once expanded.
  std::vector<Bytes> objects;
  for (std::uint16_t level = 0; level < 20; ++level) {
    objects.push_back(arrayOfRefs(std::vector<std::uint16_t>(16, level + 1)));
  }
  objects.push_back(Bytes{0x09});  // true
  return bplistOf(objects);
}

// A payload the decoder has to reject, a piece of the expected message, and the envelope id
// expected alongside the error. An id left out means that none may be reported.
struct BadPayloadCase {
  std::string name;
  Bytes payload;
  std::string why;
  std::optional<std::int64_t> id = std::nullopt;
};

class WireRefusesToRead : public testing::TestWithParam<BadPayloadCase> {};

// Checks the id as well as the text, so that a fault can be tied to the message it concerns. In
// the table an id is expected where the type is known and the id is an integer; a payload of
// unknown type yields none, even though "bye" carries the id 4.
TEST_P(WireRefusesToRead, NamesTheFault) {
  const auto& param = GetParam();
  auto envelope = decodeEnvelope(param.payload);
  ASSERT_FALSE(envelope.ok());
  EXPECT_NE(envelope.message().find(param.why), std::string::npos) << envelope.message();
  EXPECT_EQ(envelope.id, param.id);
}

// Losing 5 bytes leaves the leading format marker whole but breaks the 32-byte trailer at the end,
// so this fails later than the payloads that do not look like a binary property list at all.
Bytes truncatedMessage() {
  Bytes bytes = envelopeWith({{"type", "message"},
                              {"id", 1},
                              {"replyExpected", true},
                              {"body", PlistDictionary::make({{"a", "b"}})}});
  bytes.resize(bytes.size() - 5);
  return bytes;
}

// Well-formed XML, which is a property list too but not in the binary form. The expected message
// speaks of the format, so the refusal comes before the envelope's fields are looked at.
Bytes xmlPlist() {
  const std::string xml =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>type</key><string>hello</string>"
      "</dict></plist>";
  return Bytes(xml.begin(), xml.end());
}

// A binary property list ends with a 32-byte trailer, and the offset table lies directly before
// it. The byte just ahead of the trailer is therefore the lowest byte of the last offset, here the
// only one.
Bytes withOffsetPastTheEnd() {
  Bytes bytes = bplistOf({Bytes{0x09}});
  bytes[bytes.size() - 32 - 1] = 0xFF;  // the only offset now points into the trailer
  return bytes;
}

// The first rows break the property list itself: arrayOfRefs({0}) as object 0 holds itself, and a
// reference to object 5 has no target in a list of one. The later rows are sound property lists
// with wrong envelopes. Kinds are matched strictly there: the real 1.0 is no id, and the integer 1
// does not count as true.
INSTANTIATE_TEST_SUITE_P(
    BadPayloads, WireRefusesToRead,
    testing::Values(
        BadPayloadCase{"Empty", Bytes{}, "not a binary property list"},
        BadPayloadCase{"Garbage", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a binary property list"},
        BadPayloadCase{"XmlPlist", xmlPlist(), "not a binary property list"},
        BadPayloadCase{"Truncated", truncatedMessage(), "binary property list"},
        BadPayloadCase{"OffsetPastTheEnd", withOffsetPastTheEnd(), "outside the data"},
        BadPayloadCase{"RefersToItself", bplistOf({arrayOfRefs({0})}), "holds itself"},
        BadPayloadCase{"NestedTooDeeply", deeplyNested(60000), "deeper than 256"},
        BadPayloadCase{"SharedBlowUp", sharedBlowUp(), "more than 1000000 objects"},
        BadPayloadCase{"MissingReference", bplistOf({arrayOfRefs({5})}), "missing object"},
        BadPayloadCase{"RootIsAnArray", payloadOf(PlistValue(PlistArray::make())),
                       "root is an array"},
        BadPayloadCase{"NoType", envelopeWith({{"id", 1}}), "no \"type\""},
        BadPayloadCase{"TypeIsANumber", envelopeWith({{"type", 3}}), "no \"type\""},
        BadPayloadCase{"UnknownType", envelopeWith({{"type", "bye"}, {"id", 4}}),
                       "unknown envelope type \"bye\""},
        BadPayloadCase{"HelloWithoutVersion", envelopeWith({{"type", "hello"}, {"role", "phone"}}),
                       "without \"version\""},
        BadPayloadCase{"MessageIdIsAString",
                       envelopeWith({{"type", "message"},
                                     {"id", "1"},
                                     {"replyExpected", true},
                                     {"body", PlistDictionary::make()}}),
                       "\"id\" is a string, not an integer"},
        BadPayloadCase{"MessageIdIsAReal",
                       envelopeWith({{"type", "message"},
                                     {"id", 1.0},
                                     {"replyExpected", true},
                                     {"body", PlistDictionary::make()}}),
                       "\"id\" is a real"},
        BadPayloadCase{"ReplyExpectedIsANumber",
                       envelopeWith({{"type", "message"},
                                     {"id", 2},
                                     {"replyExpected", 1},
                                     {"body", PlistDictionary::make()}}),
                       "\"replyExpected\" is an integer, not a boolean", 2},
        BadPayloadCase{"ReplyBodyIsAnArray",
                       envelopeWith({{"type", "reply"}, {"id", 5}, {"body", PlistArray::make()}}),
                       "\"body\" is an array, not a dictionary", 5},
        BadPayloadCase{"ReplyWithoutBody", envelopeWith({{"type", "reply"}, {"id", 6}}),
                       "without \"body\"", 6},
        BadPayloadCase{
            "ErrorCodeIsAString",
            envelopeWith({{"type", "error"}, {"id", 8}, {"code", "7007"}, {"message", "x"}}),
            "\"code\" is a string", 8},
        BadPayloadCase{
            "ErrorCodeOutOfRange",
            envelopeWith(
                {{"type", "error"}, {"id", 8}, {"code", std::int64_t{1} << 40}, {"message", "x"}}),
            "out of range", 8},
        BadPayloadCase{"ContextBodyIsAString", envelopeWith({{"type", "context"}, {"body", "x"}}),
                       "\"body\" is a string"}),
    [](const testing::TestParamInfo<BadPayloadCase>& param) { return param.param.name; });

// Builds the payload with libplist directly and then patches it, since the date has to be wrong in
// its raw bytes.
TEST(WireRefusesToRead, ADateThatIsNoInstant) {
  // libplist writes the date node's seconds as given; NaN is no instant.
  std::unique_ptr<void, decltype(&plist_free)> dict(plist_new_dict(), &plist_free);
  // The dictionary takes ownership of the nodes set into it, so freeing the root through the
  // unique_ptr also frees the body and its date.
  plist_dict_set_item(dict.get(), "type", plist_new_string("context"));
  plist_t body = plist_new_dict();
  plist_dict_set_item(body, "when", plist_new_date(0, 0));
  plist_dict_set_item(dict.get(), "body", body);
  char* raw = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(dict.get(), &raw, &length);
  ASSERT_NE(raw, nullptr);
  // Copied before the next line releases libplist's buffer; the patching below works on the copy.
  Bytes bytes(raw, raw + length);
  plist_to_bin_free(raw);
  // Overwrite the date's 8 bytes (after its 0x33 marker) with a NaN.
  const std::uint8_t zeroDate[] = {0x33, 0, 0, 0, 0, 0, 0, 0, 0};
  // Zero seconds since 2001 encodes as the marker 0x33 and eight zero bytes, a pattern that can be
  // found without knowing where libplist placed the object.
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(zeroDate), std::end(zeroDate));
  ASSERT_NE(at, bytes.end());
  const std::uint8_t nan[] = {0x7F, 0xF8, 0, 0, 0, 0, 0, 0};
  // Starts one byte further on to keep the marker, so the object is still a date and only its
  // number is replaced.
  std::copy(std::begin(nan), std::end(nan), at + 1);
  auto envelope = decodeEnvelope(bytes);
  ASSERT_FALSE(envelope.ok());
  EXPECT_NE(envelope.message().find("date"), std::string::npos);
}

// ---- values libplist would change: refused before it reads them ----

Bytes bigEndianDate(double seconds) {
  // Encodes a date object from seconds since 2001, without the range check encodeFrame applies.
  // The marker 0x33 means a date of 2^3 = 8 bytes, and the double's bits follow, highest byte
  // first: 1.0 gives 3F F0 and six zeros.
  const auto bits = compat::bitCast<std::uint64_t>(seconds);
  Bytes object = {0x33};
  // The counter has to be signed, because the loop ends when it falls from 0 to -8.
  for (int shift = 56; shift >= 0; shift -= 8)
    object.push_back(static_cast<std::uint8_t>(bits >> shift));
  return object;
}

// Encodes a 128-bit two's complement integer from its two halves. The low four bits of the marker
// 0x14 give the size, 2^4 = 16 bytes. So (0, 5) is 5, and two halves with all bits set are -1.
Bytes sixteenByteInteger(std::uint64_t high, std::uint64_t low) {
  Bytes object = {0x14};
  for (std::uint64_t half : {high, low}) {
    for (int shift = 56; shift >= 0; shift -= 8)
      object.push_back(static_cast<std::uint8_t>(half >> shift));
  }
  return object;
}

// Holds an encoded object rather than a PlistValue, since these are forms the encoder would not
// produce from one.
struct HostileValueCase {
  std::string name;
  Bytes value;  // the encoded object under "v" in a message's body
  std::string why;
};

// Makes googletest show the case's name instead of a dump of the struct's memory. It is found
// through the argument's type, so it has to stay in the same namespace as the struct.
void PrintTo(const HostileValueCase& c, std::ostream* os) {
  *os << c.name;
}

class WireRefusesAValueItCannotKeep : public testing::TestWithParam<HostileValueCase> {};

// The text after ASSERT_FALSE is evaluated only if the decoder accepted the payload, which is why
// it may read the envelope's value there.
TEST_P(WireRefusesAValueItCannotKeep, InsteadOfChangingIt) {
  auto envelope = decodeEnvelope(envelopeHolding(GetParam().value));
  ASSERT_FALSE(envelope.ok()) << "read as "
                              << describe(
                                     std::get<MessageEnvelope>(envelope.value()).body->get("v"));
  EXPECT_NE(envelope.message().find(GetParam().why), std::string::npos) << envelope.message();
}

INSTANTIATE_TEST_SUITE_P(
    Table, WireRefusesAValueItCannotKeep,
    testing::Values(
        HostileValueCase{
            "AsciiStringWithNul", {0x59, 'C', 'l', 'o', 'c', 'k', 0, ' ', 'i', 'n'}, "NUL"},
        HostileValueCase{"AsciiStringWithHighByte", {0x52, 'a', 0xE9}, "non-ASCII"},
        HostileValueCase{"Utf16StringWithNul", {0x62, 0, 'a', 0, 0}, "NUL"},
        HostileValueCase{"LoneHighSurrogate", {0x62, 0, 'a', 0xD8, 0x3D}, "lone UTF-16 surrogate"},
        HostileValueCase{"LoneLowSurrogate", {0x61, 0xDE, 0x00}, "lone UTF-16 surrogate"},
        HostileValueCase{
            "HighSurrogateBeforeALetter", {0x62, 0xD8, 0x3D, 0, 'a'}, "lone UTF-16 surrogate"},
        HostileValueCase{"TwoToThe63", sixteenByteInteger(0, std::uint64_t{1} << 63),
                         "64 signed bits"},
        HostileValueCase{"TwoToThe64MinusOne", sixteenByteInteger(0, ~std::uint64_t{0}),
                         "64 signed bits"},
        HostileValueCase{"BelowMinusTwoToThe63", sixteenByteInteger(~std::uint64_t{0}, 1),
                         "64 signed bits"},
        HostileValueCase{"EmptySet", {0xC0}, "a set"},
        HostileValueCase{"SetOfOne", {0xC1, 0, 9}, "a set"},
        HostileValueCase{"Uid", {0x80, 0x01}, "UID"}, HostileValueCase{"Null", {0x00}, "null"},
        HostileValueCase{"DateInYear40000", bigEndianDate(1.2e12), "outside"},
        HostileValueCase{"DateJustPastTheRange", bigEndianDate(2147483648.0), "outside"},
        HostileValueCase{"DateJustBeforeTheRange", bigEndianDate(-2147483648.5), "outside"},
        HostileValueCase{"InfiniteDate", bigEndianDate(std::numeric_limits<double>::infinity()),
                         "not a finite instant"}),
    [](const testing::TestParamInfo<HostileValueCase>& param) { return param.param.name; });

// The counterpart of the table above: encodings that look odd but whose value can be kept exactly,
// so the decoder must accept them.
struct UnusualValueCase {
  std::string name;
  Bytes value;
  PlistValue expected;
};

void PrintTo(const UnusualValueCase& c, std::ostream* os) {
  *os << c.name;
}

class WireReadsAnUnusualButFaithfulForm : public testing::TestWithParam<UnusualValueCase> {};

// Guards against a decoder that refuses too much, for instance one that rejects integers for being
// sixteen bytes wide instead of looking at their value.
TEST_P(WireReadsAnUnusualButFaithfulForm, AsItsValue) {
  auto envelope = decodeEnvelope(envelopeHolding(GetParam().value));
  ASSERT_TRUE(envelope.ok()) << envelope.message();
  EXPECT_EQ(std::get<MessageEnvelope>(envelope.value()).body->get("v"), GetParam().expected);
}

// The units D83D and DE00 combine to U+1F600, the emoji expected here in UTF-8; the table above
// refuses either of them alone. Likewise -2147483648.0 is accepted as the first date of the range,
// where half a second earlier is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, WireReadsAnUnusualButFaithfulForm,
    testing::Values(
        UnusualValueCase{"SixteenByteSmallInteger", sixteenByteInteger(0, 5), PlistValue(5)},
        UnusualValueCase{"SixteenByteMinusOne",
                         sixteenByteInteger(~std::uint64_t{0}, ~std::uint64_t{0}), PlistValue(-1)},
        UnusualValueCase{
            "SurrogatePair", {0x62, 0xD8, 0x3D, 0xDE, 0x00}, PlistValue("\xf0\x9f\x98\x80")},
        UnusualValueCase{"FirstDateOfTheRange", bigEndianDate(-2147483648.0),
                         PlistValue(PlistDate{kFirstWireDateMicros})}),
    [](const testing::TestParamInfo<UnusualValueCase>& param) { return param.param.name; });

// Finding each of 50,000 items by walking from the start would take about 50,000 * 50,000 / 2 =
// 1.25 billion steps, so a quadratic reader shows up as a very slow test. The total stays far
// below the limit of 1000000 objects.
TEST(WireReadsLargeContainers, EveryItemInOrder) {
  // Long containers are walked item by item, not looked up by index from the start each time.
  std::vector<PlistValue> items;
  for (int i = 0; i < 50'000; ++i) items.emplace_back(i);
  PlistDictionary::Entries entries;
  // The number is padded to six digits, so 4999 gives the key "k004999" looked up at the end.
  for (int i = 0; i < 5'000; ++i) entries.emplace(fmt::format("k{:06}", i), PlistValue(i));
  auto frame = encodeFrame(MessageEnvelope{
      3, true,
      PlistDictionary::make({{"items", PlistArray::make(std::move(items))},
                             {"entries", PlistDictionary::fromEntries(std::move(entries))}})});
  ASSERT_TRUE(frame.ok()) << frame.message();
  auto envelope = decodeEnvelope(std::span(frame.value()).subspan(kFrameHeaderBytes));
  ASSERT_TRUE(envelope.ok()) << envelope.message();
  const auto& body = std::get<MessageEnvelope>(envelope.value()).body;
  const auto back = body->get("items").array()->items();
  ASSERT_EQ(back.size(), 50'000u);
  for (int i = 0; i < 50'000; ++i) ASSERT_EQ(back[static_cast<std::size_t>(i)], PlistValue(i)) << i;
  const auto dict = body->get("entries").dictionary();
  ASSERT_EQ(dict->size(), 5'000u);
  EXPECT_EQ(dict->get("k004999"), PlistValue(4'999));
}

// The results are ignored on purpose, since some damaged payloads are still valid: flipping the
// lowest bit of a letter merely gives another letter. What counts is that decodeEnvelope returns
// for every input, which says most when the test runs under a sanitizer.
TEST(WireReadsUntrustedInput, SurvivesEveryTruncationAndByteFlipOfARealFrame) {
  const Bytes good = envelopeWith(
      {{"type", "message"},
       {"id", 12},
       {"replyExpected", true},
       {"body",
        PlistDictionary::make({{"Orders", PlistArray::make({PlistValue(PlistDictionary::make(
                                              {{"Action", "Started"}, {"n", -2}}))})},
                               {"when", dateAt(kYear2001Micros)},
                               {"blob", PlistData{{1, 2, 3}}}})}});
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    (void)decodeEnvelope(std::span(good).first(cut));
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    // In an object's marker the high four bits are the kind and the low four usually the size. So
    // 0x01 alters a size, 0x10 alters a kind, as from 0x51 (a string) to 0x41 (data), and 0xFF
    // inverts the whole byte.
    for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x10}, std::uint8_t{0xFF}}) {
      // A fresh copy each time, so that exactly one byte differs from the good payload.
      Bytes bad = good;
      bad[at] ^= flip;
      (void)decodeEnvelope(bad);
    }
  }
  SUCCEED() << "no crash, no sanitizer report";
}

// ---- the frame reader ----

TEST(FrameReader, CutsFramesThatArriveInPieces) {
  // Two frames are joined into one stream and fed in byte by byte, so that both the header and the
  // payload arrive split.
  auto first = encodeFrame(HelloEnvelope{"phone", 1});
  auto second = encodeFrame(ContextEnvelope{PlistDictionary::make({{"k", "v"}})});
  ASSERT_TRUE(first.ok() && second.ok());
  Bytes stream = first.value();
  stream.insert(stream.end(), second.value().begin(), second.value().end());

  FrameReader reader;
  std::vector<Bytes> payloads;
  for (std::uint8_t byte : stream) {
    reader.append(std::span(&byte, 1));
    // next() gives nothing while a frame is incomplete, and otherwise a result that may hold an
    // error. It is called until it gives nothing, because one append can complete more than one
    // frame.
    while (auto frame = reader.next()) {
      ASSERT_TRUE(frame->ok());
      payloads.push_back(frame->value());
    }
  }
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<HelloEnvelope>(decodeEnvelope(payloads[0]).value()));
  EXPECT_TRUE(std::holds_alternative<ContextEnvelope>(decodeEnvelope(payloads[1]).value()));
  EXPECT_EQ(reader.bufferedBytes(), 0u);
}

// The length is 16777217, or 0x01000001. The reader must refuse it after these four bytes, before
// it collects a payload of that size.
TEST(FrameReader, RefusesAFrameOverSixteenMebibytesFromItsHeaderAlone) {
  FrameReader reader;
  const std::uint32_t tooLong = 16u * 1024u * 1024u + 1u;
  const Bytes header = {
      static_cast<std::uint8_t>(tooLong >> 24), static_cast<std::uint8_t>(tooLong >> 16),
      static_cast<std::uint8_t>(tooLong >> 8), static_cast<std::uint8_t>(tooLong)};
  reader.append(header);
  auto frame = reader.next();
  ASSERT_TRUE(frame.has_value());
  ASSERT_FALSE(frame->ok());
  EXPECT_NE(frame->message().find("16777217 bytes"), std::string::npos);
  // Taken as a fresh start, these zeros would read as headers of empty frames. The reader must not
  // resume there, since after a refused length it can no longer tell where a frame begins.
  reader.append(Bytes(100, 0));
  EXPECT_FALSE(reader.next()->ok()) << "a stream out of step stays refused";
}

// The other side of the limit: a payload of exactly 16 MiB still passes. Its length is 0x01000000,
// so the two low bytes of the header are simply 0.
TEST(FrameReader, AcceptsAFrameOfExactlySixteenMebibytes) {
  FrameReader reader;
  const std::uint32_t limit = 16u * 1024u * 1024u;
  reader.append(
      Bytes{static_cast<std::uint8_t>(limit >> 24), static_cast<std::uint8_t>(limit >> 16), 0, 0});
  reader.append(Bytes(limit, 0));
  auto frame = reader.next();
  ASSERT_TRUE(frame.has_value());
  ASSERT_TRUE(frame->ok());
  EXPECT_EQ(frame->value().size(), limit);
}

// With the last byte held back there is neither a frame nor an error. The non-zero count of
// buffered bytes lets a caller tell a stream that ended inside a frame from one that ended between
// frames, where the count is 0.
TEST(FrameReader, KeepsACutShortFrameAsBufferedBytes) {
  auto frame = encodeFrame(HelloEnvelope{"phone", 1});
  ASSERT_TRUE(frame.ok());
  FrameReader reader;
  reader.append(std::span(frame.value()).first(frame.value().size() - 1));
  EXPECT_FALSE(reader.next().has_value());
  EXPECT_GT(reader.bufferedBytes(), 0u);
}

}  // namespace
}  // namespace kestrava::phone_link
