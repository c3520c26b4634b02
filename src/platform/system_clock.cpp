/*
 * Takes date and time from a single currentDateTime() reading, so midnight cannot fall between
 * them.
 */
#include "platform/system_clock.h"

#include <QDateTime>

namespace krv {

LocalTime SystemClock::now() {
  const QDateTime t = QDateTime::currentDateTime();
  const QDate d = t.date();
  const QTime h = t.time();
  return {d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second()};
}

}  // namespace krv
