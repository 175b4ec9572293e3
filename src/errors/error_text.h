// The fixed text of each error number.
#ifndef YEARGATE_ERRORS_ERROR_TEXT_H_
#define YEARGATE_ERRORS_ERROR_TEXT_H_

#include <string_view>

#include "errors/error_numbers.h"

namespace yg {

// "Unprintable error" for a number without an entry.
std::string_view ErrorText(ErrorNumber number);

}  // namespace yg

#endif  // YEARGATE_ERRORS_ERROR_TEXT_H_
