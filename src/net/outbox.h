#pragma once

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/asio.h"

namespace krv {

// What one connection has yet to send (the control channel's and the web
// server's): pieces queued whole and written in gathered writes, one system
// call for a burst rather than one each. The pieces a write still points at
// are held apart from the queue, so dropping what waits never frees them.
class Outbox {
 public:
  struct Piece {
    std::shared_ptr<const std::string> bytes;
    bool event = false;  // may be dropped for a client that is behind
  };

  // Bytes waiting and being written; of those, the ones that are no event.
  std::size_t queued() const { return queued_; }
  std::size_t answers() const { return answers_; }
  std::size_t waiting() const { return waiting_.size(); }
  bool writing() const { return !writing_.empty(); }
  // Nothing waits, nothing is being written and no write is posted.
  bool idle() const { return waiting_.empty() && writing_.empty() && !posted_; }

  void push(Piece piece) { insert(waiting_.size(), std::move(piece)); }
  // Before the `at`th piece waiting.
  void insert(std::size_t at, Piece piece) {
    count(piece, true);
    waiting_.insert(waiting_.begin() + static_cast<std::ptrdiff_t>(std::min(at, waiting_.size())),
                    std::move(piece));
  }

  // Drops the events waiting (not those being written): how many, and
  // where the first of them stood among the pieces kept.
  struct Dropped {
    std::size_t count = 0;
    std::size_t at = 0;
  };
  Dropped dropEvents() {
    Dropped dropped;
    std::deque<Piece> kept;
    dropped.at = waiting_.size();
    for (Piece& p : waiting_) {
      if (p.event) {
        dropped.at = std::min(dropped.at, kept.size());
        count(p, false);
        ++dropped.count;
      } else {
        kept.push_back(std::move(p));
      }
    }
    waiting_ = std::move(kept);
    dropped.at = std::min(dropped.at, waiting_.size());
    return dropped;
  }
  // Drops every piece waiting: the connection closes.
  void clear() {
    for (const Piece& p : waiting_) count(p, false);
    waiting_.clear();
  }

  // Has `write` run once the current handler is done, so that what one
  // handler queues (a request's journal lines and its reply) leaves in one
  // write; not while a write is under way (its end writes on) or posted.
  // `write` holds the connection, and so this outbox.
  template <class Executor, class Write>
  void post(const Executor& executor, Write write) {
    if (!writing_.empty() || posted_) return;
    posted_ = true;
    asio::post(executor, [this, write = std::move(write)]() mutable {
      posted_ = false;
      write();
    });
  }

  // Writes up to 64 of the pieces waiting to `stream` in one gathered
  // write; `done(error)` once it ends, what it wrote let go first. Only
  // when no write is under way and a piece waits. `done` holds the
  // connection, and so this outbox.
  template <class Stream, class Done>
  void write(Stream& stream, Done done) {
    buffers_.clear();
    while (!waiting_.empty() && writing_.size() < kPiecesPerWrite) {
      writing_.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
      buffers_.push_back(asio::buffer(*writing_.back().bytes));
    }
    asio::async_write(stream, buffers_,
                      [this, done = std::move(done)](const ErrorCode& ec, std::size_t) mutable {
                        for (const Piece& p : writing_) count(p, false);
                        writing_.clear();
                        done(ec);
                      });
  }

 private:
  static constexpr std::size_t kPiecesPerWrite = 64;

  void count(const Piece& p, bool in) {
    const std::size_t n = p.bytes->size();
    queued_ = in ? queued_ + n : queued_ - n;
    if (!p.event) answers_ = in ? answers_ + n : answers_ - n;
  }

  std::deque<Piece> waiting_;
  std::vector<Piece> writing_;  // the current write's
  std::vector<asio::const_buffer> buffers_;
  std::size_t queued_ = 0;
  std::size_t answers_ = 0;
  bool posted_ = false;
};

}  // namespace krv
