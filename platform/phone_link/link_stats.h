// LinkStats: a snapshot of one end of the phone link, for the simulator's status and for tests
// that wait until both ends have nothing left in flight.
#pragma once

#include <cstdint>

namespace kestrava::phone_link {

struct LinkStats {
  // connected: a socket is open to the other end; greeted: both hellos have been exchanged.
  bool connected = false;
  bool greeted = false;
  // accepting: this end lets a connection be made (the phone end refuses every connection while
  // set unreachable; the watch end always tries).
  bool accepting = true;
  // connections counts the greetings so far; attempts, the connections the watch end has tried
  // to make (0 at the phone end, which only accepts).
  std::uint64_t connections = 0;
  std::uint64_t attempts = 0;
  // Frames wholly written and wholly read on the current connection, hellos included.
  std::uint64_t framesSent = 0;
  std::uint64_t framesReceived = 0;
  // idle: nothing waits to be written, and nothing queued or running on the end's thread that
  // runs handlers.
  bool idle = true;
};

}  // namespace kestrava::phone_link
