// Placeholder: state of the POSIX file services.
#ifndef YEARGATE_PLATFORM_POSIX_POSIX_FILES_H_
#define YEARGATE_PLATFORM_POSIX_POSIX_FILES_H_
namespace yg {
struct PosixFiles {};
}  // namespace yg
#endif  // YEARGATE_PLATFORM_POSIX_POSIX_FILES_H_
