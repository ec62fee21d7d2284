/*
 * Returns the argument's bytes unchanged, with no conversion or UTF-8 check.
 */
#include "cli/argument_text.h"

namespace fifo::cli {

std::string argumentUtf8(std::string_view argument) {
    return std::string(argument);
}

}  // namespace fifo::cli
