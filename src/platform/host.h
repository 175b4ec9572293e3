// The host the program was built for: its file primitives, which the DOS
// file core runs over, its console, and the few ways it differs that the
// layers above must know, in words of their own: no code outside platform/
// branches on the host. Each host's directory supplies its own
// make_host.cc; the build picks one.
#ifndef YEARGATE_PLATFORM_HOST_H_
#define YEARGATE_PLATFORM_HOST_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host_console.h"
#include "platform/host_files.h"

namespace yg {

// Made first, and kept for the whole run.
std::unique_ptr<HostConsole> MakeHostConsole();
std::unique_ptr<HostFiles> MakeHostFiles();
// What the host offers the door to confine itself, in words for the check
// (empty where nothing).
std::string ConfinementOffered();

// Writes to a reader that has gone (a closed pipe) and past the file-size
// limit come back as failed or short writes, where the host would end the
// program for them (SIGPIPE, SIGXFSZ). Called first thing in main.
void KeepWritesFromEndingTheProgram();

// What the bytes of the host's own names (its paths, as it takes and shows
// them) are: text in the DOS code page, as the door hands them over
// (Windows), or bytes the host keeps as they are, most often UTF-8 (POSIX).
enum class HostNameBytes : uint8_t { kDosCodePage, kAsKept };

#ifdef _WIN32
inline constexpr HostNameBytes kHostNameBytes = HostNameBytes::kDosCodePage;
// Drive letters name the host's volumes (else there is C: alone, its root /).
inline constexpr bool kHostHasDriveLetters = true;
#else
inline constexpr HostNameBytes kHostNameBytes = HostNameBytes::kAsKept;
inline constexpr bool kHostHasDriveLetters = false;
#endif

}  // namespace yg

#endif  // YEARGATE_PLATFORM_HOST_H_
