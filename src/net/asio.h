#pragma once

// The program's one Asio is Boost's (header only, from Debian's Boost), so the
// line, the control channel and the web server run on one io_context with
// one copy of it. `asio::` throughout the program means Boost.Asio.
#include <boost/system/error_code.hpp>

namespace boost::asio {}
namespace asio = boost::asio;

namespace krv {
// What Boost.Asio hands a completion handler and fills in for a call that
// does not throw.
using ErrorCode = boost::system::error_code;
}  // namespace krv
