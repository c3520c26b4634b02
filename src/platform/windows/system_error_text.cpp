#include "platform/system_error_text.h"

#include "platform/windows/error_text.h"

namespace krv {

// Windows' own codes in Windows' words; the C library's in its own.
std::string systemErrorText(const std::error_code& code) {
  if (code.category() == std::system_category()) {
    return windowsErrorText(static_cast<unsigned long>(code.value()));
  }
  return code.message();
}

}  // namespace krv
