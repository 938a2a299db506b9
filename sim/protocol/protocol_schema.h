// The protocol catalogue (protocol_catalogue.h) as JSON Schema, draft 2020-12: what a phone app's
// CI validates its messages and replies with, without building the watch.
#pragma once

#include <nlohmann/json.hpp>

namespace kestrava::sim {

// protocolSchema renders the catalogue's tables as one schema (docs/protocol.schema.json), its
// keys in the catalogue's order. The root validates a traffic document,
//   {"messages": [{"isMealStarted": true}, ...],
//    "replies": [{"request": {"GetConfig": "getdata"}, "reply": {...}}, ...]}
// with values in the tagged JSON form of property lists (core/plist_json.h). Each part serves
// alone too: "#/$defs/phoneMessage" is one message, "#/$defs/exchange" one request and its reply,
// and every message, exchange, record and reading has a definition of its own with a
// "description" of what the watch does with it.
//
// It accepts what the protocol checker (protocol_check.h) leaves silent and refuses what the
// checker finds, with one difference: dates are taken only in their canonical spelling (two-digit
// month, day and time fields, a four-digit year, "AM"/"PM"), where the watch's parse also takes
// a few other spellings.
nlohmann::ordered_json protocolSchema();

}  // namespace kestrava::sim
