// Text values: byte strings in the DOS code page that carry their length.
#ifndef YEARGATE_TEXT_TEXT_H_
#define YEARGATE_TEXT_TEXT_H_

#include <string>

namespace yg {

using Text = std::string;

}  // namespace yg

#endif  // YEARGATE_TEXT_TEXT_H_
