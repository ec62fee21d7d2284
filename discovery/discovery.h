#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "board/BRAXEL.h"
#include "common/window_ops.h"

namespace fifo::discovery {

// Fills the device list with every board the library reports ("[k] name", or
// "[k] <Error S from BRD_GetName>") and selects entry 0 when there is one. At most 1024
// boards are listed; a greater highest index is reported in the results pane. Returns
// the highest board index the library reported.
std::int32_t EnumerateBoards(common::DeviceList& devices, common::Panes& panes,
                             board::BoardLibrary& library);
inline std::int32_t EnumerateBoards(common::WindowOps& window, board::BoardLibrary& library) {
    return EnumerateBoards(window, window, library);
}

// True for a two-ADC board; only the low 16 bits of the device ID count.
bool IdentifyBoard(std::uint32_t deviceId);

// What identification read from one board.
struct BoardIdentification {
    std::uint32_t deviceId = 0;
    bool twoAdcs = false;
    std::uint32_t revision = 0;  // FPGA revision register
};

// The start-up work of the window's creation handler: enumeration, identification of
// board 0 (sets b16Channel), the device ID and ADC count lines in the trace pane and
// the FPGA revision line in the results pane. Returns what board 0 reported.
BoardIdentification FormCreate(common::WindowOps& window, board::BoardLibrary& library);

// The identification of start-up for board `board`: its device ID and ADC count lines
// in the trace pane, b16Channel, and its FPGA revision line in the results pane.
// FormCreate does this for board 0; a rack run does it for every board it tests.
BoardIdentification identifyAndReport(common::FormState& form, common::Panes& panes,
                                      board::BoardLibrary& library, std::int64_t board);
inline BoardIdentification identifyAndReport(common::WindowOps& window,
                                             board::BoardLibrary& library, std::int64_t board) {
    return identifyAndReport(window, window, library, board);
}

// The board's name in a device list entry "[k] name" (the whole entry when it has
// another form).
std::string_view entryName(std::string_view entry);

// Reads one board's device ID and FPGA revision, writing nothing to the window:
// identifyAndReport without its lines.
BoardIdentification readIdentification(board::BoardLibrary& library, std::int64_t board);

// A board name from the library's 8-bit code page to UTF-8 (platform file). Bytes that
// do not convert become U+FFFD.
std::string nameFromCodePage(std::string_view bytes);

}  // namespace fifo::discovery
