#include "common/decimal_separator.h"

#include "common/utf8.h"

#include <cstddef>
#include <utility>

namespace fifo::common {
namespace {

// Function-local so that it is initialised before any use, also from other
// translation units' static initialisers.
std::string& currentSeparator() {
    static std::string separator = ".";
    return separator;
}

}  // namespace

const std::string& decimalSeparator() {
    return currentSeparator();
}

void setDecimalSeparator(std::string separator) {
    currentSeparator() = std::move(separator);
}

void refreshDecimalSeparator() {
    setDecimalSeparator(systemDecimalSeparator());
}

std::string firstCharacter(const std::string& text) {
    const std::size_t length = utf8SequenceLength(text);
    return length == 0 ? std::string(".") : text.substr(0, length);
}

}  // namespace fifo::common
