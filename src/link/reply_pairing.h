#pragma once

#include <cstddef>
#include <deque>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace krv {

// Which reply answers which request, for whoever watches a line from
// outside the printer (explain, replay, the tap): one rule for all.
//
// A printer answers the frames it takes in the order they came and never
// goes back, so a reply belongs to the oldest request still waiting that
// carries its echo (the oldest waiting one when none does: its echo then
// differs), and every request before that one got no reply. A host's retry
// behind a slow reply is a request of its own that the printer answers
// too; a reply lost, and the retry answered, costs one "no reply" and
// nothing after it. A reply with no request waiting answers nothing asked.
//
// `Request` is the caller's record of a request; its `head` is what its
// reply echoes.
template <class Request>
class ReplyPairing {
 public:
  // A printer that stops answering while the host goes on must not make a
  // watcher hold every request for ever: past `mostWaiting` waiting, the
  // oldest is given up as unanswered.
  explicit ReplyPairing(std::size_t mostWaiting) : most_(mostWaiting) {}

  // A request the printer will answer; returns the one given up to make
  // room, if any.
  std::optional<Request> sent(Request request) {
    std::optional<Request> givenUp;
    if (waiting_.size() >= most_) {
      givenUp = std::move(waiting_.front());
      waiting_.pop_front();
    }
    waiting_.push_back(std::move(request));
    return givenUp;
  }

  struct Pairing {
    std::vector<Request> unanswered;  // oldest first: the printer passed them by
    std::optional<Request> request;   // the one the reply answers, if any was waiting
  };
  // A reply echoing `echo` came.
  Pairing replied(std::string_view echo) {
    Pairing out;
    if (waiting_.empty()) return out;
    std::size_t at = 0;
    while (at < waiting_.size() && waiting_[at].head != echo) ++at;
    if (at == waiting_.size()) at = 0;
    for (std::size_t i = 0; i < at; ++i) {
      out.unanswered.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    out.request = std::move(waiting_.front());
    waiting_.pop_front();
    return out;
  }

  // The line has ended: every request still waiting got no reply.
  std::vector<Request> finish() {
    std::vector<Request> out(std::make_move_iterator(waiting_.begin()),
                             std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    return out;
  }

  // The oldest request waiting, or null.
  const Request* oldest() const { return waiting_.empty() ? nullptr : &waiting_.front(); }

 private:
  std::size_t most_;
  std::deque<Request> waiting_;
};

}  // namespace krv
