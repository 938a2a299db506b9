// kestrava-phone's console: the operator's typed lines read into phone actions (or the console's
// own questions), and carried out on the phone stand-in.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "core/status.h"
#include "sim/scenario/sim_commands.h"
#include "sim/stand_ins/phone_stand_in.h"

namespace kestrava::sim {

// ConsoleQuestion is a line the console answers itself: "help", "status", "conditions" alone.
enum class ConsoleQuestion { kHelp, kStatus, kConditions };

// ConsoleLine is one line read: nothing (an empty line), a phone action, or a question.
using ConsoleLine = std::variant<std::monostate, PhoneAction, ConsoleQuestion>;

// parseConsoleLine reads "login", "logout", "reset [text]", "restart", "internet on|off",
// "reachable on|off", "conditions [text]" (the text form of parseLinkConditions) as the phone
// action they name, and "help", "status" and "conditions" alone as questions. A refusal is the
// text to show ("internet needs on or off", "conditions refused: ...", "unknown command ...").
Result<ConsoleLine> parseConsoleLine(std::string_view line);

// runOperatorCommand reads one line the operator typed, carries it out with apply and returns
// what to print. A message for the watch is reported as sent only while watchConnected says a
// watch is there to take it; otherwise the answer says "not delivered: no watch connected".
std::string runOperatorCommand(PhoneStandIn& phone, std::string_view line,
                               const std::function<bool()>& watchConnected);

}  // namespace kestrava::sim
