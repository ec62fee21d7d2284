#pragma once

#include <string>

namespace fifo::common {

// The decimal separator used in voltages: the first character of the user's locale
// setting for it, as UTF-8; "." when the locale gives none. It is read once at
// start-up (refreshDecimalSeparator) and again whenever the system announces a
// change of its international settings.
const std::string& decimalSeparator();
void setDecimalSeparator(std::string separator);

// Reads the user's setting from the system and makes it current.
void refreshDecimalSeparator();

// The user's setting as the system reports it now (platform file).
std::string systemDecimalSeparator();

// The first character (code point) of a UTF-8 text, or "." when it is empty or
// does not start with a valid UTF-8 sequence.
std::string firstCharacter(const std::string& text);

}  // namespace fifo::common
