// The inspector's line store, its log sink, and the session wrapper that feeds it.
#include "sim/protocol/inspector.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "core/plist_json.h"
#include "core/protocol_names.h"
#include "core/status.h"
#include "core/time_text.h"
#include "sim/protocol/protocol_check.h"
#include "sim/scenario/secret_mask.h"

namespace kestrava::sim {

using nlohmann::json;

namespace {

// The longest start of text that is at most limit bytes and ends between two UTF-8 characters.
std::string_view utf8Prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The text is longer than limit here, so text[end] exists. Bytes of the form 10xxxxxx continue a
  // character, and stepping back over them drops a character that would be split. For "aé" (3
  // bytes) and limit 2, text[2] is such a byte, end becomes 1 and "a" is left.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The "findings" field of a line, or nothing when the checker found nothing.
json findingsField(const std::vector<ProtocolFinding>& findings) {
  if (findings.empty()) return json::object();
  json list = json::array();
  for (const auto& finding : findings) list.push_back(toJson(finding));
  return {{"findings", std::move(list)}};
}

// The field starts as an empty object and is replaced only when the check completes. Merged into a
// line, an empty object adds no key, so "findings" appears only when there are some.
json messageFindings(const PlistDictionaryPtr& message) {
  json field = json::object();
  if (message) {
    runGuarded("checking a phone message",
               [&] { field = findingsField(checkPhoneMessage(*message)); });
  }
  return field;
}

// A reply is judged against the request it answers, so nothing is checked when either is null.
json replyFindings(const PlistDictionaryPtr& request, const PlistDictionaryPtr& reply) {
  json field = json::object();
  if (request && reply) {
    runGuarded("checking a reply", [&] { field = findingsField(checkReply(*request, *reply)); });
  }
  return field;
}

}  // namespace

Inspector::Inspector(InspectorLimits limits) : limits_(limits) {}

void Inspector::recordMessage(std::string_view direction, std::string_view type,
                              std::optional<std::uint64_t> id, const PlistValue& body) {
  recordMessage(direction, type, id, body, json::object());
}

void Inspector::recordMessage(std::string_view direction, std::string_view type,
                              std::optional<std::uint64_t> id, const PlistValue& body,
                              const json& extra) {
  json line{{"kind", "message"}, {"direction", direction}, {"type", type}};
  if (id) line["id"] = *id;
  // Masking comes before measuring and storing, so the size limit, the kept text and the observers
  // all work on the masked body.
  setBody(line, maskSecrets(toTaggedJson(body)));
  // Fields in extra replace those of the same name set above, but not "seq" and "time", which add
  // sets later.
  if (extra.is_object()) line.update(extra);
  add(line);
}

void Inspector::recordError(std::optional<std::uint64_t> id, const PhoneError& error) {
  json line{{"kind", "message"}, {"direction", kPhoneToWatch}, {"type", "error"}};
  if (id) line["id"] = *id;
  // An error comes without a dictionary, so its body is built here from the code and the message.
  setBody(line, {{"code", error.code}, {"message", error.message}});
  add(line);
}

void Inspector::recordLinkCondition(std::optional<std::uint64_t> id, std::string_view condition,
                                    std::optional<std::chrono::milliseconds> delay) {
  json line{{"kind", "link"}, {"condition", condition}};
  if (id) line["id"] = *id;
  if (delay) line["delayMs"] = delay->count();
  add(line);
}

void Inspector::recordLog(std::string_view text) {
  json line{{"kind", "log"}};
  if (text.size() > limits_.bodyBytes) {
    // The limit applies to the kept start of the text; the note with the full length comes on top
    // of it.
    line["text"] = fmt::format("{}… (truncated: {} bytes in all)",
                               utf8Prefix(text, limits_.bodyBytes), text.size());
  } else {
    line["text"] = std::string(text);
  }
  add(line);
}

void Inspector::setBody(json& line, json body) const {
  // The size that counts is that of the body written out as JSON, not of the value in memory.
  const std::string text = dumpJson(body);
  if (text.size() > limits_.bodyBytes) {
    // A cut JSON text no longer parses, so it goes in as a string. With the default limit of
    // 16384, a body of 20000 bytes keeps at most its first 16384 and reports 20000 in "bodyBytes".
    line["body"] = std::string(utf8Prefix(text, limits_.bodyBytes)) + "…";
    line["bodyTruncated"] = true;
    line["bodyBytes"] = text.size();
  } else {
    line["body"] = std::move(body);
  }
}

// All the record methods end here. The line is numbered, timed, stored as text and trimmed to the
// budgets under mu_, then handed out under deliveryMu_ alone.
void Inspector::add(json& line) {
  // Numbering and delivery under one lock keeps every observer's lines in order.
  std::lock_guard delivering(deliveryMu_);
  std::string text;
  {
    MutexLock lock(mu_);
    const std::uint64_t seq = nextSeq_++;
    const std::string time = nowIsoTimeText();
    line["seq"] = seq;
    line["time"] = time;
    text = dumpJson(line);
    bytes_ += text.size();
    lines_.push_back(text);
    // Findings are copied out before the trimming below, so they do not depend on how long their
    // line is kept.
    keepFindings(line, seq, time);
    // The newest line stays even when it alone is over the budget.
    while (lines_.size() > 1 &&
           (lines_.size() > std::max<std::size_t>(limits_.lines, 1) || bytes_ > limits_.bytes)) {
      // The size is subtracted while the front line still exists, which keeps bytes_ equal to the
      // sum of the kept texts. With a budget of 100 bytes, lines of 40, 40 and 30 make 110, so the
      // oldest goes and 70 remain.
      bytes_ -= lines_.front().size();
      lines_.pop_front();
    }
  }
  // mu_ is released by now, so an observer can call readers such as lineTexts without blocking on
  // itself.
  observers_.notify("inspector observer", text);
}

Inspector::Handshake Inspector::handshake() const {
  MutexLock lock(mu_);
  return handshake_;
}

void Inspector::handshakeAsked(std::uint64_t id) {
  MutexLock lock(mu_);
  // The latest ask is the one that counts: the watch asks again when the phone restarts it.
  handshakeId_ = id;
  // A new ask also clears the earlier outcome, so answered and failure describe the latest ask
  // alone.
  handshake_ = Handshake{true, false, std::nullopt};
}

void Inspector::handshakeEnded(std::uint64_t id, std::optional<std::string> failure) {
  MutexLock lock(mu_);
  // A late end of an earlier ask is ignored: after asks 3 and 7, an answer to 3 leaves the
  // handshake waiting for 7.
  if (handshakeId_ != id) return;
  handshake_.answered = !failure;
  handshake_.failure = std::move(failure);
}

// keepFindings keeps each of the line's findings with the line's place.
void Inspector::keepFindings(const json& line, std::uint64_t seq, const std::string& time) {
  const auto found = line.find("findings");
  if (found == line.end() || !found->is_array()) return;
  for (const json& finding : *found) {
    json kept{{"seq", seq}, {"time", time}};
    for (const char* key : {"direction", "type"}) {
      if (const auto at = line.find(key); at != line.end()) kept[key] = *at;
    }
    // The finding's own fields go in last and win over the line's if a name is shared.
    kept.update(finding);
    findings_.push_back(dumpJson(kept));
    // The count is not lowered when old findings are dropped: with room for 1000, after 1200
    // findings it says 1200 while the list holds 1000.
    ++findingCount_;
    while (findings_.size() > std::max<std::size_t>(limits_.findings, 1)) findings_.pop_front();
  }
}

// The count and the list are read under one lock, so they belong to the same moment.
json Inspector::findingsJson() const {
  MutexLock lock(mu_);
  json list = json::array();
  for (const auto& text : findings_) list.push_back(json::parse(text));
  return {{"count", findingCount_}, {"findings", std::move(list)}};
}

std::uint64_t Inspector::findingCount() const {
  MutexLock lock(mu_);
  return findingCount_;
}

std::uint64_t Inspector::lastSeq() const {
  MutexLock lock(mu_);
  // Numbering starts at 1, which makes this 0 before the first line.
  return nextSeq_ - 1;
}

std::vector<std::string> Inspector::lineTexts() const {
  MutexLock lock(mu_);
  return {lines_.begin(), lines_.end()};
}

std::vector<json> Inspector::lines() const {
  std::vector<json> out;
  // lineTexts copies the texts under the lock; the slower parsing runs after it is released.
  for (const auto& text : lineTexts()) out.push_back(json::parse(text));
  return out;
}

std::size_t Inspector::keptBytes() const {
  MutexLock lock(mu_);
  return bytes_;
}

std::uint64_t Inspector::addObserver(Observer observer) {
  return observers_.add(std::move(observer));
}

void Inspector::removeObserver(std::uint64_t id) {
  observers_.remove(id);
}

InspectorLogSink::InspectorLogSink(std::shared_ptr<Inspector> inspector,
                                   std::shared_ptr<LogSink> next)
    : inspector_(std::move(inspector)), next_(std::move(next)) {}

void InspectorLogSink::write(std::string_view line) {
  // The next sink gets the line first and in full; the inspector may shorten its own copy.
  if (next_) next_->write(line);
  inspector_->recordLog(line);
}

// Relay stands between inner and the real delegate, recording what the phone sends.
class InspectingSession::Relay final : public PhoneSessionDelegate {
 public:
  explicit Relay(std::shared_ptr<Inspector> inspector) : inspector_(std::move(inspector)) {}

  void setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    delegate_ = std::move(delegate);
  }

  // The delegate is handed inner itself: it may outlive the wrapper during shutdown, and it
  // describes itself the same way.
  void sessionActivationDidCompleteWithStateError(PhoneSession& session, ActivationState state,
                                                  const std::optional<PhoneError>& error) override {
    // Activation is passed on without a line in the record. A delegate that was never set or is
    // already gone is skipped.
    if (auto d = delegate()) d->sessionActivationDidCompleteWithStateError(session, state, error);
  }

  void sessionDidReceiveMessageReplyHandler(PhoneSession& session, PlistDictionaryPtr message,
                                            ReplyHandler replyChannel) override {
    {
      // checking() stays above 0 until the line is recorded. The scope closes before the delegate
      // is called, so the time the delegate takes does not count as checking.
      Inspector::Checking checking(*inspector_);
      inspector_->recordMessage(kPhoneToWatch, "message", std::nullopt, PlistValue(message),
                                messageFindings(message));
    }
    if (auto d = delegate()) {
      d->sessionDidReceiveMessageReplyHandler(session, std::move(message), std::move(replyChannel));
    }
  }

  void sessionDidReceiveApplicationContext(PhoneSession& session,
                                           PlistDictionaryPtr context) override {
    {
      Inspector::Checking checking(*inspector_);
      // The context is recorded before it is moved to the delegate, and also when no delegate is
      // left to hear it.
      inspector_->recordMessage(kPhoneToWatch, "context", std::nullopt, PlistValue(context),
                                messageFindings(context));
    }
    if (auto d = delegate()) d->sessionDidReceiveApplicationContext(session, std::move(context));
  }

 private:
  // Returns an owning pointer, so the delegate stays alive through the call and runs without mu_
  // held.
  std::shared_ptr<PhoneSessionDelegate> delegate() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return delegate_.lock();
  }

  const std::shared_ptr<Inspector> inspector_;
  mutable Mutex mu_;
  std::weak_ptr<PhoneSessionDelegate> delegate_ GUARDED_BY(mu_);
};

// InFlight keeps, for each request waiting for its answer, the dictionary sent and its number:
// the dictionary is held, so no other can take its address meanwhile.
struct InspectingSession::InFlight {
  void add(const PlistDictionaryPtr& request, std::uint64_t id) EXCLUDES(mu) {
    MutexLock lock(mu);
    requests.emplace(id, request);
  }
  void remove(std::uint64_t id) EXCLUDES(mu) {
    MutexLock lock(mu);
    requests.erase(id);
  }
  // Compares pointers, not contents: an equal dictionary built separately is not found.
  std::optional<std::uint64_t> idOf(const PlistDictionaryPtr& request) const EXCLUDES(mu) {
    MutexLock lock(mu);
    for (const auto& [id, sent] : requests) {
      if (sent == request) return id;
    }
    return std::nullopt;
  }

  mutable Mutex mu;
  std::map<std::uint64_t, PlistDictionaryPtr> requests GUARDED_BY(mu);  // by number, oldest first
};

// The relay is built from the member inspector_, because the parameter has been moved from by
// then. This relies on inspector_ being declared before relay_ in the class.
InspectingSession::InspectingSession(std::shared_ptr<PhoneSession> inner,
                                     std::shared_ptr<Inspector> inspector)
    : ForwardingSession(std::move(inner)),
      inspector_(std::move(inspector)),
      relay_(std::make_shared<Relay>(inspector_)),
      inFlight_(std::make_shared<InFlight>()) {}

std::optional<std::uint64_t> InspectingSession::requestIdOf(
    const PlistDictionaryPtr& request) const {
  if (!request) return std::nullopt;
  return inFlight_->idOf(request);
}

// inner holds the relay weakly, so it stops calling it once this session is gone.
InspectingSession::~InspectingSession() = default;

void InspectingSession::setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) {
  // The relay gets its delegate before inner is given the relay, so a call from inner right
  // afterwards already reaches the new delegate.
  relay_->setDelegate(std::move(delegate));
  ForwardingSession::setDelegate(relay_);
}

// Numbers and records the request, then passes it to inner with both handlers wrapped. Whichever
// wrapper runs ends the wait, records the outcome, settles the handshake if this was one, and then
// calls the caller's handler if there is one.
void InspectingSession::sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                                    ErrorHandler errorHandler) {
  std::uint64_t id = 0;
  {
    MutexLock lock(mu_);
    id = nextRequestId_++;
  }
  inspector_->recordMessage(kWatchToPhone, "request", id, PlistValue(message));
  const bool handshake = message && message->contains(names::kGetConfig);
  // The ask is noted before sending; otherwise a quick answer would carry an id that
  // handshakeEnded does not know yet and would be ignored.
  if (handshake) inspector_->handshakeAsked(id);
  // The handlers hold the inspector and the in-flight table by shared pointer and do not capture
  // this, so they can still run after the session is gone.
  auto inspector = inspector_;
  PlistDictionaryPtr request = message;
  // Added before sending, so that requestIdOf finds the request while inner handles it and the
  // removal in a handler cannot come before the add.
  if (request) inFlight_->add(request, id);
  ForwardingSession::sendMessage(
      std::move(message),
      [inspector, id, handshake, request = std::move(request), inFlight = inFlight_,
       reply = std::move(replyHandler)](PlistDictionaryPtr answer) {
        // From here on requestIdOf no longer names the request, even while the caller's handler
        // runs.
        inFlight->remove(id);
        {
          Inspector::Checking checking(*inspector);
          inspector->recordMessage(kPhoneToWatch, "reply", id, PlistValue(answer),
                                   replyFindings(request, answer));
        }
        // Settled after the reply line is recorded, so whoever sees the handshake answered can
        // count on that line having been added.
        if (handshake) inspector->handshakeEnded(id, std::nullopt);
        if (reply) reply(std::move(answer));
      },
      [inspector, id, handshake, inFlight = inFlight_,
       fail = std::move(errorHandler)](const PhoneError& error) {
        inFlight->remove(id);
        // The error line takes the place of the reply and carries the same id, so a reader can
        // still pair it with its request.
        inspector->recordError(id, error);
        if (handshake) inspector->handshakeEnded(id, error.describe());
        if (fail) fail(error);
      });
}

}  // namespace kestrava::sim
