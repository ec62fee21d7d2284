#include <string>
#include <string_view>

#include "common/charset_posix.h"
#include "discovery/discovery.h"

namespace fifo::discovery {

// Board names are in the character set of the user's locale (LC_CTYPE).
std::string nameFromCodePage(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const std::string codeset = common::userCodeset();
    return common::convertToUtf8(bytes, codeset.c_str());
}

}  // namespace fifo::discovery
