// Placeholder: the in-memory disk of the fake platform.
#ifndef YEARGATE_PLATFORM_FAKE_FAKE_DISK_H_
#define YEARGATE_PLATFORM_FAKE_FAKE_DISK_H_
namespace yg {
struct FakeDisk {};
}  // namespace yg
#endif  // YEARGATE_PLATFORM_FAKE_FAKE_DISK_H_
