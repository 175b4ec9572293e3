// A stand-in for a BBS's tool, and for the door, on Windows: writes its
// arguments after the first, a NUL after each, to the file the first names.
// "--fail" as the last argument: a line on standard error and exit code 3;
// "--hang": waits a minute; "--env": writes its environment instead, a NUL
// after each entry; "--tell": writes "told" on the door's account channel.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/parent_channel.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* last = argc > 2 ? argv[argc - 1] : "";
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 2;
  if (std::strcmp(last, "--env") == 0) {
    char* block = GetEnvironmentStringsA();
    for (const char* entry = block; entry != nullptr && *entry != '\0';
         entry += std::strlen(entry) + 1) {
      std::fwrite(entry, 1, std::strlen(entry) + 1, out);
    }
    FreeEnvironmentStringsA(block);
  } else {
    for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
  }
  std::fclose(out);
  if (std::strcmp(last, "--tell") == 0) {
    auto channel = yg::OpenParentChannel(yg::kDoorAccountVariable);
    if (channel == nullptr || !channel->Write("told")) return 4;
  }
  if (std::strcmp(last, "--fail") == 0) {
    std::fputs("no such user\n", stderr);
    return 3;
  }
  if (std::strcmp(last, "--hang") == 0) Sleep(60000);
  return 0;
}
