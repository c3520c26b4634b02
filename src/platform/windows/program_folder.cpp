/*
 * Moves the printer's folder to Documents when the one asked for is the folder holding the
 * executable. Whenever a step fails, `dir` comes back unchanged and `said` is left untouched.
 */
#include "platform/program_folder.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <system_error>

#include "platform/path_text.h"

namespace krv {

namespace {

std::filesystem::path programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A truncated path returns the full buffer size, so 260 characters grow to 520 and the call is
    // repeated.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

}  // namespace

std::filesystem::path printerFolder(const std::filesystem::path& dir, std::string& said) {
  std::error_code ec;
  // equivalent() compares the folders themselves, not their spelling; an error gives false and
  // keeps `dir`.
  if (!std::filesystem::equivalent(dir, programFolder(), ec)) return dir;
  wchar_t documents[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) {
    return dir;
  }
  const std::filesystem::path moved = std::filesystem::path(documents) / "krvsim";
  // A folder that already exists is no error, so later starts reuse it.
  std::filesystem::create_directories(moved, ec);
  if (ec) return dir;
  said = "the program's folder " + pathText(dir) + " is no place for the fiscal memory: using " +
         pathText(moved);
  return moved;
}

}  // namespace krv
