// Inspector: the simulator's live record of every message between watch and phone and of the
// diagnostic log, which the page shows and filters.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/log.h"
#include "core/mutex.h"
#include "core/observer_list.h"
#include "core/phone_session/forwarding_session.h"
#include "core/phone_session/phone_session.h"
#include "core/plist_value.h"
#include "core/thread_annotations.h"

namespace kestrava::sim {

// Directions and types of message lines.
inline constexpr std::string_view kWatchToPhone = "watch-to-phone";
inline constexpr std::string_view kPhoneToWatch = "phone-to-watch";
inline constexpr std::string_view kPlatformToWatch = "platform-to-watch";

// Inspector keeps the latest lines as compact JSON text, within a count and a byte budget (oldest
// dropped first), and hands each new line's text to its observers. A line is a JSON object:
//   {"seq": 12, "time": "2024-03-15T14:05:00.123Z", "kind": "message",
//    "direction": "watch-to-phone", "type": "request", "id": 3, "body": {...}}
//   {"seq": 13, "time": "...", "kind": "log", "text": "..."}
// Message types: "request" and its "reply" or "error" (same "id"), "message" and "context" from
// the phone, "notification" for a remote notification the platform delivers. What the link's
// conditions did to a request is a line of its own, with the request's "id" when known:
//   {"seq": 14, "time": "...", "kind": "link", "id": 3, "condition": "delayed", "delayMs": 2130}
//   {"seq": 15, "time": "...", "kind": "link", "id": 4, "condition": "unanswered"}
// Bodies are in the tagged JSON of core/plist_json.h; an error's body is {"code", "message"}. A
// body whose JSON text is longer than InspectorLimits::bodyBytes is shown as the start of that text
// (a string), with "bodyTruncated": true and "bodyBytes" (the whole text's length). A message the
// protocol checker has something to say about carries "findings": [{"kind", "message", "path",
// "text"}] (protocol_check.h); the inspector also keeps the latest findings on their own, with the
// line's "seq", so that they outlive the line. Safe from any thread.
struct InspectorLimits {
  std::size_t lines = 2000;
  std::size_t bytes = 1024 * 1024;    // of all kept lines' texts
  std::size_t bodyBytes = 16 * 1024;  // of one body's text
  std::size_t findings = 1000;        // kept findings
};

class Inspector {
 public:
  using Observer = std::function<void(const std::string& lineText)>;

  explicit Inspector(InspectorLimits limits = {});
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  // recordMessage adds a message line; id ties a request to its reply or error. extra holds
  // further fields for the line (for a notification, how it was delivered).
  void recordMessage(std::string_view direction, std::string_view type,
                     std::optional<std::uint64_t> id, const PlistValue& body);
  void recordMessage(std::string_view direction, std::string_view type,
                     std::optional<std::uint64_t> id, const PlistValue& body,
                     const nlohmann::json& extra);
  void recordError(std::optional<std::uint64_t> id, const PhoneError& error);
  void recordLog(std::string_view text);
  // recordLinkCondition adds a link line: condition is "delayed" (with delay) or "unanswered".
  void recordLinkCondition(std::optional<std::uint64_t> id, std::string_view condition,
                           std::optional<std::chrono::milliseconds> delay);

  // lineTexts returns the kept lines' texts, oldest first; lines the same read back as JSON.
  std::vector<std::string> lineTexts() const EXCLUDES(mu_);
  std::vector<nlohmann::json> lines() const EXCLUDES(mu_);
  std::size_t keptBytes() const EXCLUDES(mu_);

  // findingsJson is {"count": all findings so far, "findings": [the kept ones, oldest first]},
  // each finding with the "seq", "time", "direction" and "type" of its line.
  nlohmann::json findingsJson() const EXCLUDES(mu_);
  std::uint64_t findingCount() const EXCLUDES(mu_);
  // lastSeq is the number of the latest line (0 before the first).
  std::uint64_t lastSeq() const EXCLUDES(mu_);

  // checking is the number of phone messages and replies received but not yet checked and
  // recorded: while it is above 0 a line is still to come.
  std::uint64_t checking() const { return checking_.load(); }
  // The configuration handshake as the watch saw it: whether it asked ("GetConfig"), and whether
  // the phone answered or the request failed (with the error's text).
  struct Handshake {
    bool asked = false;
    bool answered = false;
    std::optional<std::string> failure;
  };
  Handshake handshake() const EXCLUDES(mu_);

  // The session's side of the above: a phone message or reply arrived (and is checked until the
  // Checking ends); the handshake was asked, answered or failed.
  class Checking {
   public:
    explicit Checking(Inspector& inspector) : inspector_(inspector) { ++inspector_.checking_; }
    ~Checking() { --inspector_.checking_; }
    Checking(const Checking&) = delete;
    Checking& operator=(const Checking&) = delete;

   private:
    Inspector& inspector_;
  };
  void handshakeAsked(std::uint64_t id) EXCLUDES(mu_);
  void handshakeEnded(std::uint64_t id, std::optional<std::string> failure) EXCLUDES(mu_);

  // Observers run on the recording thread, in line order, one at a time; one removed while a
  // line is handed out may still hear that line. REQUIRES: an observer neither records into this
  // inspector nor writes to the diagnostic log.
  std::uint64_t addObserver(Observer observer);
  void removeObserver(std::uint64_t id);

 private:
  void setBody(nlohmann::json& line, nlohmann::json body) const;
  void add(nlohmann::json& line) EXCLUDES(mu_);
  void keepFindings(const nlohmann::json& line, std::uint64_t seq, const std::string& time)
      REQUIRES(mu_);

  const InspectorLimits limits_;
  // Held while a line is numbered and handed out; taken before mu_. Recursive: an observer that
  // fails is logged, and the log line comes back here as a line of its own.
  std::recursive_mutex deliveryMu_;
  mutable Mutex mu_;
  std::deque<std::string> lines_ GUARDED_BY(mu_);
  std::size_t bytes_ GUARDED_BY(mu_) = 0;
  std::uint64_t nextSeq_ GUARDED_BY(mu_) = 1;
  std::deque<std::string> findings_ GUARDED_BY(mu_);  // each finding as compact JSON text
  std::uint64_t findingCount_ GUARDED_BY(mu_) = 0;
  std::optional<std::uint64_t> handshakeId_ GUARDED_BY(mu_);
  Handshake handshake_ GUARDED_BY(mu_);
  std::atomic<std::uint64_t> checking_{0};
  ObserverList<const std::string&> observers_;
};

// InspectorLogSink writes each log line to next (when set) and into the inspector.
class InspectorLogSink final : public LogSink {
 public:
  InspectorLogSink(std::shared_ptr<Inspector> inspector, std::shared_ptr<LogSink> next);
  void write(std::string_view line) override;

 private:
  std::shared_ptr<Inspector> inspector_;
  std::shared_ptr<LogSink> next_;
};

// InspectingSession is a phone session that hands everything to inner and records the traffic
// into the inspector: each request and its reply or error, each phone message and context, the
// phone's messages and replies with what the protocol checker finds in them. It
// keeps every guarantee of inner (handlers and delegate calls still run on inner's delivery
// thread).
class InspectingSession final : public ForwardingSession {
 public:
  InspectingSession(std::shared_ptr<PhoneSession> inner, std::shared_ptr<Inspector> inspector);
  ~InspectingSession() override;

  // requestIdOf is the number this session gave request, the very dictionary it sent, while that
  // request waits for its answer; empty for any other. Of two sends of one dictionary, the older
  // is named first.
  std::optional<std::uint64_t> requestIdOf(const PlistDictionaryPtr& request) const;

  void setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) override;
  void sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                   ErrorHandler errorHandler) override;

 private:
  class Relay;
  struct InFlight;

  const std::shared_ptr<Inspector> inspector_;
  const std::shared_ptr<Relay> relay_;
  // The requests waiting for their answers, shared with their handlers.
  const std::shared_ptr<InFlight> inFlight_;
  Mutex mu_;
  std::uint64_t nextRequestId_ GUARDED_BY(mu_) = 1;
};

}  // namespace kestrava::sim
