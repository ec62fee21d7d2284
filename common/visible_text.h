#pragma once

#include <string>
#include <string_view>

namespace fifo::common {

// Text that came from outside the program (a board name from the driver library, a run
// detail, a text read from a record), as a terminal, a page or an XML file shows it: on
// one line, with nothing in it that moves the cursor, rings, clears the screen, reorders
// what follows or makes XML 1.0 ill-formed. The record keeps the bytes as they are; only
// their display changes:
// - CR and LF as the symbols U+240D and U+240A (a device list entry stays one line),
// - every other C0 control, DEL and every C1 control (U+0000-U+001F, U+007F-U+009F) as
//   "\xNN", two upper-case hexadecimal digits ("\x1B" for ESC, "\x09" for a tab),
// - the bidirectional formatting characters (U+061C, U+200E, U+200F, U+202A-U+202E,
//   U+2066-U+2069) and the noncharacters U+FFFE and U+FFFF as "\uNNNN" ("\u202E"),
// - each maximal ill-formed UTF-8 subsequence as one U+FFFD.
// Everything else, a backslash included, stands as it is: a text of printable ASCII
// comes back unchanged after one scan.
std::string visibleText(std::string_view text);
void appendVisible(std::string& out, std::string_view text);

// True when visibleText(text) == text.
bool isVisible(std::string_view text);

}  // namespace fifo::common
