// Stands in for the virtual port driver's installer and set-up tool in the
// tests: writes the arguments it was started with and its working folder
// to "<its own path>.txt", one per line, and ends with the exit status
// "<its own path>.exit" holds (0 without it), after the milliseconds that
// may follow the status there.

#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  // The command line after the program's own name, as the shell passed it.
  std::string line = GetCommandLineA();
  std::size_t start = 0;
  if (!line.empty() && line[0] == '"') {
    start = line.find('"', 1);
    start = start == std::string::npos ? line.size() : start + 1;
  } else {
    start = line.find(' ');
    if (start == std::string::npos) start = line.size();
  }
  while (start < line.size() && line[start] == ' ') ++start;
  FILE* out = std::fopen((std::string(self) + ".txt").c_str(), "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "%s\n%s\n", line.substr(start).c_str(), cwd);
  std::fclose(out);
  int status = 0;
  int ms = 0;
  if (FILE* in = std::fopen((std::string(self) + ".exit").c_str(), "rb")) {
    if (std::fscanf(in, "%d %d", &status, &ms) < 1) status = 0;
    std::fclose(in);
  }
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
  return status;
}
