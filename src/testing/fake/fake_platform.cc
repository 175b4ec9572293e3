/*
 * Records each clear, scroll, put and cursor call as one line of text in video_calls, in call
 * order, and draws nothing, so a test can compare the whole sequence.
 */
#include "testing/fake/fake_platform.h"

#include <string>

#include "testing/fake/fake_disk.h"

namespace yg {


void FakePlatform::VideoClear(int top, int bottom, uint8_t attr) {
  video_calls.push_back("clear " + std::to_string(top) + "-" + std::to_string(bottom) +
                        " " + std::to_string(attr));
}

void FakePlatform::VideoScrollUp(int top, int bottom, uint8_t attr) {
  video_calls.push_back("scroll " + std::to_string(top) + "-" + std::to_string(bottom) +
                        " " + std::to_string(attr));
}

// The text goes last, so spaces in it cannot be confused with the fields before it: row 2, column
// 5, attribute 7 and "Hi" give "put 2,5 7 Hi".
void FakePlatform::VideoPut(int row, int col, std::string_view chars, uint8_t attr) {
  video_calls.push_back("put " + std::to_string(row) + "," + std::to_string(col) + " " +
                        std::to_string(attr) + " " + std::string(chars));
}

void FakePlatform::VideoSetCursor(int row, int col) {
  video_calls.push_back("cursor " + std::to_string(row) + "," + std::to_string(col));
}

}  // namespace yg
