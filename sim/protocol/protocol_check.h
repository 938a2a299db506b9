// The protocol checker: reads a phone message, or the reply to a request, against the catalogue
// (protocol_catalogue.h) and says what in it the watch will ignore, misread or show as "N/A".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/plist_value.h"

namespace kestrava::sim {

// One thing the watch will do differently from what the phone most likely meant. kind is one of
//   "no-rule"         the message holds no key the watch dispatches on: it does nothing
//   "shadowed"        a second dispatch key: only the first in dispatch order counts
//   "missing"         a key the watch reads is absent
//   "kind"            a value of a kind the reading does not expect (a number where text is read)
//   "not-a-number"    a text read as a number that does not start with one (reads as 0)
//   "unclear-boolean" a text read as a boolean that is neither a yes nor a no form
//   "bad-date"        a date text that does not match its pattern
//   "epoch-date"      a promise date of 1 January 1970 not written as "1/1/1970" (shown as a date)
//   "unknown-value"   a text the watch tells apart from others that is none of them
//   "unrouted"        an alert the watch shows nowhere
// message names the message ("orders page", "reply to \"GetConfig\""), path the key's place in
// it ("/Orders/0/TotalRecords", "" for the whole message), text what is off and what the watch
// does about it.
struct ProtocolFinding {
  std::string kind;
  std::string message;
  std::string path;
  std::string text;

  friend bool operator==(const ProtocolFinding&, const ProtocolFinding&) = default;
};

nlohmann::json toJson(const ProtocolFinding& finding);

// The findings of one message are few whatever the phone sends: the first
// kFindingsOfAKindPerMessage of each kind, then one more of that kind at the first left out, its
// text "and N more like this in KEY" (the key they are at, or ", the first in KEY" when they are
// at several); a text of the phone's is quoted up to its first 80 bytes.
inline constexpr std::size_t kFindingsOfAKindPerMessage = 5;

// checkPhoneMessage reads a message (or application context) the phone sent on its own.
std::vector<ProtocolFinding> checkPhoneMessage(const PlistDictionary& message);

// checkReply reads the phone's reply to request, as the watch reads replies to that request.
std::vector<ProtocolFinding> checkReply(const PlistDictionary& request,
                                        const PlistDictionary& reply);

}  // namespace kestrava::sim
