// The trivial responder for Windows, the yardstick krvsim.exe is measured
// against under wine (bench/windows/rtt): it answers every frame (four
// bytes after an ETX) with the fixed reply of the same length krvsim gives
// the identification request, and does nothing else.
//
//   responder.exe PORT asio|overlapped
//
// asio: Asio's serial port, as krvsim.exe reads. overlapped: an overlapped
// one-byte read without time-outs, then ClearCommError and a read of what
// is queued, the plainest way to read a COM port with the least delay.

#include <windows.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "net/asio.h"
#include "support/frames.h"

namespace {

using krv::bench::FrameEnds;
using krv::bench::identifyReply;

int runAsio(const std::string& device, const std::string& reply) {
  asio::io_context io;
  asio::serial_port port(io);
  krv::ErrorCode ec;
  port.open(device, ec);
  if (ec) {
    std::fprintf(stderr, "responder: %s: %s\n", device.c_str(), ec.message().c_str());
    return 1;
  }
  port.set_option(asio::serial_port_base::baud_rate(1200));
  std::array<char, 4096> buf;
  FrameEnds ends;
  std::function<void(krv::ErrorCode, std::size_t)> onRead = [&](krv::ErrorCode e, std::size_t n) {
    if (e) return;
    for (int f = ends.completed({buf.data(), n}); f > 0; --f)
      asio::write(port, asio::buffer(reply));
    port.async_read_some(asio::buffer(buf), onRead);
  };
  port.async_read_some(asio::buffer(buf), onRead);
  io.run();
  return 0;
}

bool finish(HANDLE port, BOOL started, OVERLAPPED& ov, DWORD& n) {
  if (started) return true;
  return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(port, &ov, &n, TRUE);
}

int runOverlapped(const std::string& device, const std::string& reply) {
  const HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "responder: %s: error %lu\n", device.c_str(), GetLastError());
    return 1;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  GetCommState(port, &dcb);
  dcb.BaudRate = 1200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  SetCommState(port, &dcb);
  COMMTIMEOUTS none{};
  SetCommTimeouts(port, &none);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char buf[4096];
  FrameEnds ends;
  for (;;) {
    DWORD n = 0;
    if (!finish(port, ReadFile(port, buf, 1, &n, &ov), ov, n)) return 0;
    DWORD errors = 0;
    COMSTAT queued{};
    ClearCommError(port, &errors, &queued);
    if (queued.cbInQue > 0) {
      DWORD more = 0;
      const DWORD want = std::min<DWORD>(queued.cbInQue, sizeof buf - n);
      if (!finish(port, ReadFile(port, buf + n, want, &more, &ov), ov, more)) return 0;
      n += more;
    }
    for (int f = ends.completed({buf, n}); f > 0; --f) {
      DWORD written = 0;
      if (!finish(port,
                  WriteFile(port, reply.data(), static_cast<DWORD>(reply.size()), &written, &ov),
                  ov, written)) {
        return 0;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: responder PORT asio|overlapped\n");
    return 2;
  }
  const std::string device = std::string("\\\\.\\") + argv[1];
  return std::strcmp(argv[2], "asio") == 0 ? runAsio(device, identifyReply())
                                           : runOverlapped(device, identifyReply());
}
