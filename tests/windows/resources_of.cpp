// Reads a program's resources back as Windows itself sees them, for the
// tests: the version strings the Explorer's properties show, how many
// icons it holds and whether it carries a manifest, one "name: value" a
// line on standard output.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) {
    std::fprintf(stderr, "usage: resources_of PROGRAM\n");
    return 2;
  }
  const wchar_t* program = argv[1];
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoW(program, 0, size, info.data())) {
    std::fprintf(stderr, "no version information in %ls (error %lu)\n", program, GetLastError());
    return 1;
  }
  // The strings' block is named by the first language and code page the
  // translation table lists, as the Explorer reads it.
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  UINT translations = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &translations) ||
      translations < sizeof(Translation)) {
    std::fprintf(stderr, "no translation table\n");
    return 1;
  }
  wchar_t block[64] = {};
  std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                translation->codePage);
  for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion", L"CompanyName",
                              L"FileDescription", L"OriginalFilename", L"LegalCopyright"}) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = block + std::wstring(name);
    if (VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
      std::printf("%s: %s\n", utf8(name).c_str(), utf8(value).c_str());
    }
  }
  std::printf("icons: %u\n", ExtractIconExW(program, -1, nullptr, nullptr, 0));
  const HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  const bool manifest = module != nullptr &&
                        FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)) != nullptr;
  std::printf("manifest: %s\n", manifest ? "yes" : "no");
  if (module != nullptr) FreeLibrary(module);
  LocalFree(argv);
  return 0;
}
