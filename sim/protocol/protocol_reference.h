// The phone protocol's readable reference (docs/protocol.md), rendered from its JSON Schema
// (protocol_schema.h) so that it says nothing the schema does not.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kestrava::sim {

// protocolReference renders schema, as protocolSchema() makes it, as Markdown: the messages in
// dispatch order, the requests with their replies, the records and the value kinds, each with
// its keys, their kinds, whether the watch needs them and what it does with them.
std::string protocolReference(const nlohmann::ordered_json& schema);

}  // namespace kestrava::sim
