#include "tools/health.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "net/asio.h"
#include "platform/address.h"

namespace krv {

std::string askHealth(std::string_view address, const std::string& token,
                      std::chrono::milliseconds timeout, std::string& summary) {
  std::string why;
  const auto where = parseListenAddress(address, Reach::anyExplicit, why);
  if (!where) return why;

  nlohmann::json request{{"request", "status"}};
  if (!token.empty()) request["token"] = token;
  const std::string line = request.dump() + "\n";

  asio::io_context io;
  asio::generic::stream_protocol::socket socket(io);
  asio::steady_timer deadline(io, timeout);
  asio::streambuf answer(64 * 1024 * 1024);
  std::string failure;
  bool answered = false;
  bool late = false;

  deadline.async_wait([&](const ErrorCode& ec) {
    if (ec) return;
    late = true;
    socket.close();  // whatever was under way ends now
  });
  socket.async_connect(where->endpoint, [&](const ErrorCode& ec) {
    if (ec) {
      failure = "cannot connect: " + ec.message();
      deadline.cancel();
      return;
    }
    asio::async_write(socket, asio::buffer(line), [&](const ErrorCode& wec, std::size_t) {
      if (wec) {
        failure = "cannot send: " + wec.message();
        deadline.cancel();
        return;
      }
      asio::async_read_until(socket, answer, '\n', [&](const ErrorCode& rec, std::size_t) {
        deadline.cancel();
        if (rec) {
          failure = rec == asio::error::eof ? "the channel closed without an answer"
                                            : "no answer: " + rec.message();
          return;
        }
        answered = true;
      });
    });
  });
  io.run();
  if (late) return "no answer within " + std::to_string(timeout.count()) + " ms";
  if (!answered) return failure;

  std::istream in(&answer);
  std::string text;
  std::getline(in, text);
  const nlohmann::json got = nlohmann::json::parse(text, nullptr, false);
  if (!got.is_object()) return "the answer is not a JSON object";
  if (got.value("ok", false) != true) {
    return "refused: " + got.value("error", std::string("no reason given"));
  }
  const nlohmann::json& status = got["status"];
  if (!status.is_object()) return "the answer holds no status";
  const nlohmann::json port = status.value("port", nlohmann::json::object());
  // A TCP endpoint is "open" once a host is connected; till then it waits,
  // which is no trouble.
  summary = "docState " + status.value("docState", nlohmann::json()).dump() + ", line " +
            port.value("device", std::string("?")) +
            (port.value("open", false) ? " open" : " waiting for its port or host");
  return {};
}

int runHealth(const HealthOptions& options, std::ostream& out, std::ostream& err) {
  // Long enough for a printer busy with a frame, short enough for a probe.
  constexpr std::chrono::seconds kTimeout{5};
  std::string summary;
  if (const std::string why = askHealth(options.address, options.token, kTimeout, summary);
      !why.empty()) {
    err << "krvsim: health " << options.address << ": " << why << "\n";
    return 1;
  }
  out << "ok: " << summary << "\n";
  return 0;
}

}  // namespace krv
