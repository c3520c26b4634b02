// The memory file's steps on Windows: reads that follow no reparse point
// and open nothing but a disk file, files created exclusively and written
// from their start, FlushFileBuffers, and MoveFileEx with write-through.
#include "platform/file_memory_store.h"

#include <windows.h>

#include <random>
#include <string>

#include "engine/memory_file.h"
#include "platform/path_text.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

// `err` must be read with GetLastError before another call can change it. The system category is
// what systemErrorText() checks before it gives Windows' own words.
Failure describe(Failure::Action action, const fs::path& path, DWORD err) {
  return fileFailure(action, pathText(path),
                     std::error_code(static_cast<int>(err), std::system_category()));
}

// ".NAME.tmp-" and six letters or digits: the program's own form of a
// temporary, the one the store removes.
fs::path temporaryBeside(const fs::path& target, std::mt19937& random) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::wstring suffix(6, L' ');
  // Both bounds are inclusive: kChars has 62 characters and a closing null, so sizeof is 63 and
  // the highest index drawn is 61, the '9'.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  for (wchar_t& c : suffix) c = static_cast<wchar_t>(kChars[pick(random)]);
  // In the target's own folder, so the rename that follows stays on one volume.
  return target.parent_path() / (L"." + target.filename().wstring() + L".tmp-" + suffix);
}

// WriteFile takes a 32-bit count, so the content goes in pieces of at most 1 GiB: 2.5 GiB is asked
// for as 1, 1 and 0.5. Empty content succeeds without a write. On false, GetLastError still holds
// the reason.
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

namespace file_steps {

// No value means that the file or its folder does not exist, which is no error. Otherwise a failed
// call throws FailureError, something other than a disk file MemoryRefused, and a file larger than
// `limit` MemoryDamaged. The handle is a bare one, so it is closed by hand before each of the
// throws that follow its opening.
std::optional<std::string> readFile(const fs::path& file, std::string_view name,
                                    std::uint64_t limit) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw FailureError(describe(Failure::Action::open, file, err));
  }
  // Tested before the folder bit, because a link to a folder carries both attributes.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw MemoryRefused(pathText(file), NotAFile::symbolicLink);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw MemoryRefused(pathText(file), NotAFile::folder);
  }
  // The reparse point itself, should one have been put there meanwhile.
  const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // The file may have gone since its attributes were read; that counts as absent too.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return std::nullopt;
    throw FailureError(describe(Failure::Action::open, file, err));
  }
  const DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    CloseHandle(h);
    throw MemoryRefused(pathText(file), type == FILE_TYPE_PIPE   ? NotAFile::namedPipe
                                        : type == FILE_TYPE_CHAR ? NotAFile::characterDevice
                                                                 : NotAFile::other);
  }
  LARGE_INTEGER size{};
  // Turned down by its size alone, before any of it is read into memory.
  if (GetFileSizeEx(h, &size) && static_cast<std::uint64_t>(size.QuadPart) > limit) {
    CloseHandle(h);
    MemoryDamage d;
    d.kind = MemoryDamage::Kind::tooLarge;
    d.file = std::string(name);
    d.size = static_cast<std::uint64_t>(size.QuadPart);
    throw MemoryDamaged(std::move(d));
  }
  std::string text;
  char buf[8192];
  // Should the file grow after the size check, the loop ends once `text` passes `limit`, at most
  // one buffer beyond it.
  while (text.size() <= limit) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      throw FailureError(describe(Failure::Action::read, file, err));
    }
    if (n == 0) break;
    text.append(buf, n);
  }
  CloseHandle(h);
  return text;
}

// Creates `file` and fails if it already exists; a failure is reported under `named`, which may be
// another path. The caller owns the handle and gives it up through finish() or closeFile().
Handle openNew(const fs::path& file, const fs::path& named, std::optional<Failure>& why) {
  // Readers (memory show, a restart) may read it meanwhile.
  const HANDLE h =
      CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    why = describe(Failure::Action::create, named, GetLastError());
    return kNoHandle;
  }
  return reinterpret_cast<Handle>(h);
}

// Overwrites from the first byte but does not shorten the file: 500 bytes over an earlier 800
// leave the old last 300 in place until finish() cuts them off.
std::optional<Failure> writeAtStart(Handle file, std::string_view content, const fs::path& named) {
  const HANDLE h = reinterpret_cast<HANDLE>(file);
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN) || !writeAll(h, content)) {
    return describe(Failure::Action::write, named, GetLastError());
  }
  return std::nullopt;
}

// Cuts the file to `size` bytes, flushes it and closes the handle even when a step failed, so the
// caller must not use or close it again. The first failure is the one returned.
std::optional<Failure> finish(Handle file, std::uint64_t size, const fs::path& named) {
  const HANDLE h = reinterpret_cast<HANDLE>(file);
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  std::optional<Failure> why;
  // FlushFileBuffers puts the bytes on the disk before the name points at
  // them, so a crash leaves the old file or the whole new one.
  if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h) || !FlushFileBuffers(h)) {
    why = describe(Failure::Action::write, named, GetLastError());
  }
  if (!CloseHandle(h) && !why) why = describe(Failure::Action::write, named, GetLastError());
  return why;
}

void closeFile(Handle file) {
  CloseHandle(reinterpret_cast<HANDLE>(file));
}

// Without MOVEFILE_COPY_ALLOWED the move fails across volumes instead of turning into a copy, so
// both paths must be on the same one.
std::optional<Failure> renameOver(const fs::path& from, const fs::path& to) {
  // Write-through: the call returns once the rename is on the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return describe(Failure::Action::replace, to, GetLastError());
  }
  return std::nullopt;
}

}  // namespace file_steps

// Gives no reason for a missing target or a folder. The access-denied code is supplied here, since
// no system call has failed yet.
std::optional<Failure> readOnlyReason(const fs::path& target) {
  // A read-only memory file is the user's way of freezing it; MoveFileEx
  // refuses to replace it anyway, but say so before writing anything.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return describe(Failure::Action::create, target, ERROR_ACCESS_DENIED);
  }
  return std::nullopt;
}

// Writes a temporary beside the target, flushes and closes it, then renames it over the target, so
// until the rename the old content stays untouched. Each failure after the temporary exists
// deletes it, and failures name the target, the path the user knows.
std::optional<Failure> replaceFileAtomically(const fs::path& target, std::string_view content) {
  if (const auto kind = notAFile(target)) {
    return Failure::refusing(pathText(target), *kind);
  }
  if (std::optional<Failure> why = readOnlyReason(target)) return why;

  std::mt19937 random(std::random_device{}());
  fs::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Only a name already taken is worth another draw, up to 100 times; any other error would come
  // back with each new name, so it ends the loop.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = temporaryBeside(target, random);
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE)
    return describe(Failure::Action::create, target, GetLastError());

  if (!writeAll(file, content) || !FlushFileBuffers(file)) {
    // Saved first, because CloseHandle and DeleteFileW can replace the last error.
    const DWORD err = GetLastError();
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return describe(Failure::Action::write, target, err);
  }
  // Closed before the rename: the handle shares nothing, so Windows would refuse to move the file
  // while it is open.
  if (!CloseHandle(file)) {
    const DWORD err = GetLastError();
    DeleteFileW(temporary.c_str());
    return describe(Failure::Action::write, target, err);
  }
  if (std::optional<Failure> why = file_steps::renameOver(temporary, target)) {
    DeleteFileW(temporary.c_str());
    return why;
  }
  return {};
}

}  // namespace krv
