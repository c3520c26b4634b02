#pragma once

#include <cstdio>
#include <string>

namespace krv::bench {

// Journal-like lines: 40 columns, labels and right-aligned amounts.
inline std::string journalLikeLine(long i) {
  char buf[64];
  switch (i % 4) {
    case 0:
      std::snprintf(buf, sizeof buf, "Item %-18ld%17ld,%02ld", i, i / 100, i % 100);
      break;
    case 1:
      std::snprintf(buf, sizeof buf, "%06.3f%17ld,00%17ld,00", 1.0, i % 1000, i % 7000);
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "----------------------------------------");
      break;
    default:
      std::snprintf(buf, sizeof buf, "FACTURA:%32.10ld", i);
  }
  return buf;
}

}  // namespace krv::bench
