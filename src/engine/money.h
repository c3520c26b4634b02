#pragma once

#include <cstdint>

#include "journal/format.h"

namespace krv {

// Each rate is the nearest extended value of its decimal constant; the
// products are truncated toward zero, never rounded to the céntimo.
inline constexpr Extended kRateIgtf = 0.03L;

// Trunc(x × 0.03) in extended precision.
inline std::int64_t igtfOf(std::int64_t amount) {
  return truncToInt64(static_cast<Extended>(amount) * kRateIgtf);
}

}  // namespace krv
