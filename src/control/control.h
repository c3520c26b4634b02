#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_peer.h"
#include "control/control_target.h"
#include "control/journal_history.h"
#include "net/asio.h"

namespace krv {

class ControlServer;

// The control channel: JSON requests in, one object per line each way, on
// the session's io_context, so it never runs beside a frame and never needs
// a lock. See docs/control.md for the protocol.
class Control : public ControlRequests {
 public:
  Control(asio::io_context& io, ControlTarget& target);
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Starts listening at `address`: "127.0.0.1:PORT" (port 0 picks one),
  // "localhost:PORT", "[::1]:PORT", or a Unix socket path ("unix:PATH", or
  // any text holding a '/') where the system has them. Returns the address
  // clients connect to, or "" with `error` saying why.
  std::string listen(std::string_view address, std::string& error);
  // Closes every listener and client; removes a Unix socket file it made.
  void close();
  // Clients on other machines must send `token` (non-empty), and listen()
  // then takes any address; without one it takes loopback addresses only.
  void requireToken(std::string token) { token_ = std::move(token); }
  bool needsToken() const override { return !token_.empty(); }
  // `given` is the token (compared in a time that tells nothing of it).
  bool acceptsToken(std::string_view given) const;
  std::size_t clients() const;

  // What the printer does, reported by the session. Text is UTF-8; frames
  // are the bytes on the line.
  void journalLine(std::string_view text);
  void frameIn(std::string_view bytes);
  void frameOut(std::string_view bytes);
  void faultStruck(std::string_view text);
  // A host check's finding: `kind` names the check, `text` says what was seen.
  void hostFinding(std::string_view kind, std::string_view text);
  // Something failed that the printer goes on without: a port lost, a file
  // that cannot be written, a save refused.
  void error(std::string_view text);
  // A tap's finding: a real printer's reply that differs in shape from the
  // simulator's. `frame` numbers the request; the replies are the bytes as
  // each came (empty: none).
  struct Difference {
    std::uint64_t frame = 0;
    std::string_view command;
    std::string_view kind;
    std::string_view text;
    std::string_view printer;
    std::string_view simulator;
  };
  void difference(const Difference& d);

  // One request line from `peer` (without its newline).
  void request(const std::shared_ptr<ControlPeer>& peer, std::string_view line) override;
  // The error answer a peer sends for a line it could not take in whole.
  static std::string tooLong(std::size_t limit);
  std::string tooLongAnswer(std::size_t limit) const override { return tooLong(limit); }

  const JournalHistory& journal() const { return journal_; }

 private:
  // A wait's regular expression, defined in control.cpp: <regex> is slow to
  // compile, and every unit that includes this header would pay for it.
  struct Pattern;
  struct Wait {
    std::weak_ptr<ControlPeer> peer;
    std::shared_ptr<const nlohmann::json> id;
    bool journal = false;                  // a journal line, else a frame kind
    std::string text;                      // substring, or the source of `regex`
    std::shared_ptr<const Pattern> regex;  // none: `text` is a substring
    int command = -1;
    std::uint64_t after = 0;  // journal: from this line on; frame: replies after this one
    std::unique_ptr<asio::steady_timer> timer;
  };

  nlohmann::json handle(const std::shared_ptr<ControlPeer>& peer, const nlohmann::json& req,
                        const nlohmann::json& id, bool& answered);
  nlohmann::json status();
  nlohmann::json journalRequest(const nlohmann::json& req);
  nlohmann::json faultRequest(const nlohmann::json& req);
  nlohmann::json clockRequest(const nlohmann::json& req);
  nlohmann::json clockJson();
  nlohmann::json memoryRequest(const std::string& name, const nlohmann::json& req);
  // False when the line was refused for its token (the peer is told and closed).
  bool admitted(ControlPeer& peer, const nlohmann::json& req);
  nlohmann::json subscribe(const std::shared_ptr<ControlPeer>& peer, const nlohmann::json& req,
                           bool on);
  // Starts a wait; returns an error object, or null when the answer comes later.
  nlohmann::json startWait(const std::shared_ptr<ControlPeer>& peer, const nlohmann::json& req,
                           const nlohmann::json& id, bool& answered);
  bool lineMatches(const Wait& w, const std::string& line) const;
  void finishWait(std::uint64_t key, nlohmann::json answer);
  void publish(EventKind kind, const std::shared_ptr<const std::string>& line);
  bool anySubscriber(EventKind kind) const;

  asio::io_context& io_;
  ControlTarget& target_;
  std::unique_ptr<ControlServer> server_;
  JournalHistory journal_;
  std::uint64_t framesIn_ = 0;
  std::uint64_t framesOut_ = 0;
  std::array<std::uint64_t, 256> lastAnswered_{};  // per command byte: number of its last reply
  std::map<std::string, std::uint64_t> findings_;
  std::map<std::uint64_t, Wait> waits_;
  std::uint64_t nextWait_ = 1;
  std::vector<std::weak_ptr<ControlPeer>> subscribers_;
  std::string token_;
  std::map<std::string, FiscalMemory> snapshots_;
};

}  // namespace krv
