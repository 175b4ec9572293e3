// The door: hands the host platform to the run sequence.
#include "door/run_sequence.h"
#include "platform/host.h"

int main() {
  std::unique_ptr<yg::Platform> host = yg::MakeHost();
  return yg::RunDoor(*host);
}
