/*
 * Gives the computer's local wall-clock time in whole seconds, dropping the milliseconds
 * GetLocalTime also fills in.
 */
#include "platform/system_clock.h"

#include <windows.h>

namespace krv {

LocalTime SystemClock::now() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace krv
