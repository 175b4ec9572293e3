// A stand-in for a BBS's tool on Windows: writes its arguments after the
// first, a NUL after each, to the file the first names. "--fail" as the last
// argument: a line on standard error and exit code 3; "--hang": waits a
// minute.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 2;
  for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
  std::fclose(out);
  if (argc > 2 && std::strcmp(argv[argc - 1], "--fail") == 0) {
    std::fputs("no such user\n", stderr);
    return 3;
  }
  if (argc > 2 && std::strcmp(argv[argc - 1], "--hang") == 0) Sleep(60000);
  return 0;
}
