#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

namespace krv {

// What `krvsim health` is started with.
struct HealthOptions {
  std::string address;  // a control channel's, as --control writes it
  std::string token;    // for a channel on another machine; never printed
};

// `krvsim health ADDRESS`: asks the control channel at ADDRESS (as
// --control writes it) for its status, within `timeout`, sending `token`
// when it is not empty. Returns "" when the printer answered, with a short
// account of it in `summary`; otherwise why not. Never blocks longer than
// `timeout`, whatever the other end does.
std::string askHealth(std::string_view address, const std::string& token,
                      std::chrono::milliseconds timeout, std::string& summary);

// `krvsim health ADDRESS`: "ok: SUMMARY" on `out` and exit status 0 when
// the channel answers within five seconds; why not on `err` and 1 when not.
int runHealth(const HealthOptions& options, std::ostream& out, std::ostream& err);

}  // namespace krv
