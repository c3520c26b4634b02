/*
 * Turns an error code into its category's own message text.
 */
#include "platform/system_error_text.h"

namespace krv {

std::string systemErrorText(const std::error_code& code) {
  return code.message();
}

}  // namespace krv
