#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace krv {

// Kinds of events a client subscribes to, as bits.
enum class EventKind : unsigned {
  journal = 1,
  frame = 2,
  fault = 4,
  check = 8,
  error = 16,
  difference = 32,
};

// One client of the control channel as the dispatcher sees it: a socket in
// the program, a plain collector in tests.
class ControlPeer {
 public:
  virtual ~ControlPeer() = default;
  // Queues one line, newline included. A response is always queued; an event
  // may be skipped by a peer that has fallen behind, so a slow reader never
  // holds the printer back.
  virtual void sendResponse(std::shared_ptr<const std::string> line) = 0;
  virtual void sendEvent(std::shared_ptr<const std::string> line) = 0;
  virtual bool isOpen() const = 0;
  // Runs `then` once everything queued so far has left (or the peer is gone).
  virtual void afterFlush(std::function<void()> then) = 0;

  // Closes the connection once everything queued so far has left.
  virtual void end() = 0;

  bool subscribed(EventKind kind) const { return (events & static_cast<unsigned>(kind)) != 0; }
  unsigned events = 0;  // EventKind bits
  // A client on this machine, or one that has sent the token.
  bool trusted = true;
};

// What a server of the channel hands the lines its peers send: the
// control channel, or a test's stand-in.
class ControlRequests {
 public:
  virtual ~ControlRequests() = default;
  // One request line from `peer` (without its newline).
  virtual void request(const std::shared_ptr<ControlPeer>& peer, std::string_view line) = 0;
  // The error answer a peer sends for a line it could not take in whole.
  virtual std::string tooLongAnswer(std::size_t limit) const = 0;
  // Clients on other machines must send a token: any address may be listened on.
  virtual bool needsToken() const = 0;
};

}  // namespace krv
