#pragma once

#include <string_view>

namespace krv {

// The serial line as the core sees it. write() queues the bytes and returns
// at once; false means they could not be queued (output buffer full, port
// gone). Replies treat false as an error, raw DC2 writes ignore it.
class Port {
 public:
  virtual ~Port() = default;
  virtual bool write(std::string_view bytes) = 0;
};

}  // namespace krv
