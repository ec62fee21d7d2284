#include "cli/argument_text.h"
#include "discovery/discovery.h"

namespace fifo::cli {

// The C runtime's arguments are in the system's 8-bit code page (CP_ACP), as board names
// are; a character that the code page lacks reached the program as the runtime chose.
std::string argumentUtf8(std::string_view argument) {
    return discovery::nameFromCodePage(argument);
}

}  // namespace fifo::cli
