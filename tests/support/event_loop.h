#pragma once

// Driving the program's event loop from a test, and a host's plain TCP
// connection to the sockets it listens on.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <system_error>

#include "net/asio.h"

namespace krv::test {

// Runs the loop until `done` holds or the deadline passes; true if it held.
// One handler at a time, so `done` sees every state the loop passes through.
inline bool runUntil(asio::io_context& io, const std::function<bool()>& done,
                     std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    io.restart();
    io.run_one_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs the loop for a while, whatever happens.
inline void runFor(asio::io_context& io, std::chrono::milliseconds span) {
  io.restart();
  io.run_for(span);
}

// Runs every handler that is ready now (work posted to the loop), without
// waiting for any that is not.
inline void runReady(asio::io_context& io) {
  io.restart();
  io.poll();
}

// Runs the loop until `n` handlers have run (timers that fire, say), or the
// deadline passes; true if they did.
inline bool runHandlers(asio::io_context& io, std::size_t n,
                        std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (std::size_t ran = 0; ran < n;) {
    if (std::chrono::steady_clock::now() >= end) return false;
    io.restart();
    ran += io.run_one_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The port of a "HOST:PORT" address as the program reports it.
inline unsigned short portOf(const std::string& address) {
  return static_cast<unsigned short>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// A blocking connection to 127.0.0.1:port.
inline asio::ip::tcp::socket connectLocal(asio::io_context& io, unsigned short port) {
  asio::ip::tcp::socket s(io);
  s.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  return s;
}

// Reads until `n` bytes came, the peer closed (`end` then says so) or the
// deadline passed, while the loop runs: the other side lives on it too.
inline std::string readWhileRunning(asio::io_context& io, asio::ip::tcp::socket& s, std::size_t n,
                                    ErrorCode* end = nullptr,
                                    std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  std::string got;
  ErrorCode ec;
  s.non_blocking(true, ec);
  runUntil(
      io,
      [&] {
        std::string chunk(n - got.size(), '\0');
        chunk.resize(s.read_some(asio::buffer(chunk), ec));
        got += chunk;
        if (ec == asio::error::would_block) ec.clear();
        return got.size() >= n || ec;
      },
      deadline);
  if (end) *end = ec;
  s.non_blocking(false, ec);
  return got;
}

}  // namespace krv::test
