// The atomic replace on Windows: a new file beside the target, flushed, then
// MoveFileEx with write-through.
#include "platform/file_memory_store.h"

#include <windows.h>

#include <random>
#include <string>

#include "platform/path_text.h"
#include "platform/windows/error_text.h"

namespace krv {
namespace {

std::string describe(const std::string& what, const std::filesystem::path& path, DWORD err) {
  return what + " \"" + pathText(path) + "\": " + windowsErrorText(err);
}

// The target's name, a dot and six letters or digits: the same shape as the
// temporaries on other systems, so removeStaleTemporaries finds them all.
std::filesystem::path temporaryBeside(const std::filesystem::path& target, std::mt19937& random) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, ' ');
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  for (char& c : suffix) c = kChars[pick(random)];
  std::filesystem::path temporary = target;
  temporary += "." + suffix;
  return temporary;
}

bool writeAll(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const DWORD chunk =
        content.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!WriteFile(file, content.data(), chunk, &written, nullptr)) return false;
    content.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::string replaceFileAtomically(const std::filesystem::path& target, std::string_view content) {
  // A read-only memory file is the user's way of freezing it; MoveFileEx
  // refuses to replace it anyway, but say so before writing anything.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return describe("Cannot create file", target, ERROR_ACCESS_DENIED);
  }

  std::mt19937 random(std::random_device{}());
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = temporaryBeside(target, random);
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return describe("Cannot create file", target, GetLastError());

  // FlushFileBuffers puts the bytes on the disk before the name points at
  // them, so a crash leaves the old file or the whole new one.
  if (!writeAll(file, content) || !FlushFileBuffers(file)) {
    const DWORD err = GetLastError();
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return describe("Cannot write file", target, err);
  }
  if (!CloseHandle(file)) {
    const DWORD err = GetLastError();
    DeleteFileW(temporary.c_str());
    return describe("Cannot write file", target, err);
  }
  // Write-through: the call returns once the rename is on the disk.
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    DeleteFileW(temporary.c_str());
    return describe("Cannot replace file", target, err);
  }
  return {};
}

}  // namespace krv
