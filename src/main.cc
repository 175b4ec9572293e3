// The door: hands the host platform to the run sequence.
#include "door/run_sequence.h"
#include "platform/posix/posix_host.h"

int main() {
  yg::PosixHost host;
  return yg::RunDoor(host);
}
