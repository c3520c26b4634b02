#include "platform/folder_lock.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace krv {

namespace {

class WindowsFolderLock : public FolderLock {
 public:
  explicit WindowsFolderLock(HANDLE file) : file_(file) {}
  ~WindowsFolderLock() override { ::CloseHandle(file_); }  // releases the lock

 private:
  HANDLE file_;
};

std::string holderOf(const std::filesystem::path& file) {
  // The holder shares reading, so its process number can be read.
  const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "unknown";
  char buf[32] = {};
  DWORD n = 0;
  ::ReadFile(h, buf, sizeof buf - 1, &n, nullptr);
  ::CloseHandle(h);
  std::string pid(buf, n);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r' || pid.back() == ' ')) {
    pid.pop_back();
  }
  return pid.empty() ? "unknown" : pid;
}

}  // namespace

FolderLock::Result FolderLock::acquire(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kFileName;
  // Opened for writing with no write sharing: a second opener fails while
  // this handle lives, and the system closes it when the process dies.
  const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_SHARING_VIOLATION) {
      return {nullptr, Failure{Failure::Kind::inUse, {}, holderOf(file)}};
    }
    return {nullptr,
            Failure::system(std::error_code(static_cast<int>(err), std::system_category())),
            err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT};
  }
  const std::string pid = std::to_string(::GetCurrentProcessId()) + "\n";
  DWORD written = 0;
  ::SetEndOfFile(h);
  ::WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  return {std::unique_ptr<FolderLock>(new WindowsFolderLock(h)), {}};
}

}  // namespace krv
