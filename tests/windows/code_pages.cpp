// Says the code pages of the console it runs in, as "output=N,input=M",
// for the tests that check a program leaves them as it found them (wine's
// chcp shows only the input one; no blank, which wine's console draws as
// a cursor move).

#include <windows.h>

#include <cstdio>

int main() {
  std::printf("output=%u,input=%u\n", GetConsoleOutputCP(), GetConsoleCP());
  return 0;
}
