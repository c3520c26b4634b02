#include "line/line_end.h"

#include <exception>

namespace krv {

void LineEnd::arrived(std::size_t n) {
  output_.received(n);
  const std::string_view arrival(readBuffer_.data(), n);
  if (receivedTap_) receivedTap_(arrival);
  if (!receiver_) return;
  try {
    receiver_(arrival);
  } catch (const std::exception& e) {
    if (onReceiverError) onReceiverError(e.what());
  }
}

}  // namespace krv
