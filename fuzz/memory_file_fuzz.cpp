// The memory-file loader on arbitrary file contents, checked against a
// plain reference: split at LF, drop one CR, read 68 lines in slot order
// with a simple parser, stop at the first line that is not a number.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/memory_file.h"
#include "engine/number.h"
#include "reference_parse.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "memory_file_fuzz: %s\n", what);
  std::abort();
}

struct Outcome {
  std::vector<std::int64_t> slots;  // file order
  std::string error;
};

Outcome referenceLoad(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    lines.push_back(text.substr(0, lf));
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
  }
  Outcome out;
  for (std::size_t n = 0; n < 68; ++n) {
    std::string_view line = n < lines.size() ? lines[n] : std::string_view{};
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto v = referenceParse(line, 64);
    if (!v) {
      out.error = "'" + std::string(line) + "' is not a valid integer value.";
      break;
    }
    out.slots.push_back(*v);
  }
  out.slots.resize(68, 0);
  return out;
}

std::vector<std::int64_t> fileOrder(const krv::EngineState& s) {
  std::vector<std::int64_t> out;
  for (int i = 0; i < 17; ++i) {
    for (const std::int64_t v :
         {s.docTotals[i], s.invoiceTotals[i], s.counters[i], s.creditTotals[i]}) {
      out.push_back(v);
    }
  }
  return out;
}

// An in-memory file reached by path, so each run costs no disk write.
struct MemFile {
  MemFile() : fd(::memfd_create("memoria.pf", 0)), path("/proc/self/fd/" + std::to_string(fd)) {
    if (fd < 0) fail("memfd_create failed");
  }
  void set(const std::uint8_t* data, std::size_t size) const {
    if (::ftruncate(fd, 0) != 0) fail("ftruncate failed");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) fail("pwrite failed");
      done += static_cast<std::size_t>(n);
    }
  }
  int fd;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MemFile file;
  file.set(data, size);

  krv::EngineState s;
  std::string error;
  try {
    krv::loadFiscalMemory(s, file.path);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }

  const Outcome expected =
      referenceLoad(std::string_view(reinterpret_cast<const char*>(data), size));
  // The message travels as a C string, so it ends at a NUL of the line.
  if (error != expected.error.substr(0, expected.error.find('\0'))) {
    fail("error differs from the reference");
  }
  if (fileOrder(s) != expected.slots) fail("slots differ from the reference");

  // Whatever was loaded, saved and loaded again, is the same memory.
  if (error.empty()) {
    const std::string saved = krv::serializeFiscalMemory(s);
    if (referenceLoad(saved).slots != expected.slots || !referenceLoad(saved).error.empty()) {
      fail("saved text does not load back");
    }
  }
  return 0;
}
