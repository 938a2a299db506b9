// The catalogue of what the phone may say to the watch, as data: the messages in the order the
// watch dispatches them, the replies it reads, and the records inside both, each key with the
// reading the watch applies and what the watch does when the key is missing or its value is off.
// The protocol checker (protocol_check.h) walks these tables; it holds no knowledge of its own.
#pragma once

#include <span>
#include <string_view>

namespace kestrava::sim::protocol {

// How the watch reads a value, which decides what can go wrong with it.
enum class Reading {
  kPresence,       // only whether the key is there
  kText,           // shown, or compared with texts; meant to be a string
  kBoolean,        // the boolean reading
  kNumber,         // the number reading
  kCount,          // a string holding a decimal integer, read with the integer reading
  kShownDateTime,  // "MM/dd/yyyy hh:mm:ss a", shown as "dd-MMM-yyyy | HH:mm"
  kPromiseDate,    // "MM/dd/yyyy", shown as "dd-MMM-yyyy"; "1/1/1970" means none
  kTimestamp,      // "yyyy-MM-dd'T'HH:mm:ss", read as an instant
  kRecord,         // a dictionary of the given shape
  kRecordList,     // an array of dictionaries of the given shape
};

enum class Need { kOptional, kRequired };

// A test on a dictionary: key present, or (with texts) key holding one of those texts.
struct Condition {
  std::string_view key;
  std::span<const std::string_view> texts = {};
};

struct Shape;

struct Field {
  std::string_view key;
  Reading reading = Reading::kText;
  Need need = Need::kOptional;
  // What the watch does when the key is missing (required keys), or for a record or list, when
  // the value is not one.
  std::string_view missing = {};
  // What the watch does with a value of another kind, where the reading's general account says
  // too little (empty: that account).
  std::string_view kindEffect = {};
  // For kRecordList: what the watch does with an item that is not a dictionary.
  std::string_view badItem = {};
  // For kRecord and kRecordList: the shape of the record(s).
  const Shape* shape = nullptr;
  // For kText: the texts the watch tells apart, and what it does with any other text (empty when
  // another text is as good as any).
  std::span<const std::string_view> values = {};
  std::string_view otherValue = {};
  // For kRecordList: the shape applies to the first item only (the page's head).
  bool firstItemOnly = false;
  // For kRecord: an empty dictionary is a message of its own, not a record missing its keys.
  bool emptyAllowed = false;
  // When a required key is missing, the watch reads nothing more of the dictionary.
  bool stopsWhenMissing = false;
};

struct Shape {
  std::string_view name;  // "service order record"
  std::span<const Field> fields;
  // When one of these holds, the watch reads nothing of the dictionary's fields.
  std::span<const Condition> readsNothingWhen = {};
  // The fields are read only when this key is present (empty: always).
  std::string_view readOnlyWith = {};
  // When not empty, the watch acts on the dictionary only if one of these holds; otherwise it
  // does what unrouted says.
  std::span<const Condition> routes = {};
  std::string_view unrouted = {};
};

// A message the phone sends on its own, by the key(s) that route it.
struct MessageKind {
  std::string_view name;  // "orders page"
  std::span<const std::string_view> dispatchKeys;
  std::string_view does;  // what the watch does with it
  const Shape* shape;     // what the watch reads from it
};

// A request the watch sends, recognised by a condition on the request, and what the watch reads
// from its reply (null: the reply is only logged).
struct RequestKind {
  std::string_view name;
  Condition match;  // an empty key matches every request
  const Shape* reply;
};

// phoneMessages lists the messages in dispatch order: the first whose key a message holds is the
// one the watch applies.
std::span<const MessageKind> phoneMessages();

// requestKinds lists the requests, the first match counting; the last matches every request
// (the common requests, whose replies the common reply handling reads).
std::span<const RequestKind> requestKinds();

}  // namespace kestrava::sim::protocol
