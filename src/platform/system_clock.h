#pragma once

#include "journal/clock.h"

namespace krv {

// The local wall clock, as the user's system keeps it.
class SystemClock : public Clock {
 public:
  LocalTime now() override;
};

}  // namespace krv
