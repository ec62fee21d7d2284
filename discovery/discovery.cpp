#include "discovery/discovery.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/registers.h"
#include "common/text_format.h"
#include "discovery/identification.h"

namespace fifo::discovery {

namespace {

// The name buffer handed to BRD_GetNameA, in bytes, and the length variable's preset.
constexpr std::uint32_t nameCapacity = 260;

// Start-up identification always concerns the first board, whatever is selected later.
constexpr std::int64_t identifiedBoard = 0;

// A library that reports an absurd highest index (up to 2^31 - 1) must not keep
// start-up querying names for hours and filling memory with entries: the list holds at
// most this many boards, and a line in the results pane says so.
constexpr std::int64_t maxListedBoards = 1024;

constexpr int deviceIdMinDigits = 4;
constexpr int revisionDigits = 8;

// The identification table's rows keep the shape that the masks rely on.
constexpr bool tableIsWellFormed() {
    for (const std::uint16_t code : ident::familyCodes) {
        if (code == 0 || (code & 0x000F) != 0) {
            return false;
        }
    }
    for (const std::uint16_t code : ident::productLineCodes) {
        if (code == 0 || (code & 0x00FF) != 0) {
            return false;
        }
    }
    const auto& ranges = ident::dualAdcLowBytes;
    const bool disjoint = ranges[0].last < ranges[1].first || ranges[1].last < ranges[0].first;
    return disjoint && ranges[0].last - ranges[0].first + 1 == 4 &&
           ranges[1].last - ranges[1].first + 1 == 3;
}
static_assert(tableIsWellFormed());

std::string deviceEntry(std::int64_t board, board::BoardLibrary& library) {
    std::array<char, nameCapacity> name{};  // 260 zero bytes
    std::uint32_t length = nameCapacity;
    const std::uint32_t status = library.BRD_GetNameA(board, nameCapacity, name.data(), &length);

    std::string entry = "[" + std::to_string(board) + "] ";
    if (status == 0) {
        // A library that reports more than the buffer holds gets the 260 bytes that
        // are there: nothing beyond the buffer is read, and the entry is not dropped.
        const std::size_t used = std::min<std::uint32_t>(length, nameCapacity);
        entry += nameFromCodePage(std::string_view(name.data(), used));
    } else {
        entry += "<Error " + common::formatUnsigned(status) + " from BRD_GetName>";
    }
    return entry;
}

}  // namespace

std::int32_t EnumerateBoards(common::DeviceList& devices, common::Panes& panes,
                             board::BoardLibrary& library) {
    devices.clearDevices();
    const std::int32_t highest = library.BRD_GetHighestBoardIndex();
    const std::int64_t last = std::min<std::int64_t>(highest, maxListedBoards - 1);
    for (std::int64_t board = 0; board <= last; ++board) {
        devices.addDevice(deviceEntry(board, library));
    }
    if (devices.deviceCount() > 0) {
        devices.selectDevice(0);
    }
    if (highest > last) {
        panes.appendResults("BRAXEL.BRD_GetHighestBoardIndex reported " + std::to_string(highest) +
                            "; only boards 0 to " + std::to_string(last) + " are listed");
    }
    return highest;
}

bool IdentifyBoard(std::uint32_t deviceId) {
    return ident::isDualAdc(ident::boardTable, deviceId);
}

BoardIdentification FormCreate(common::WindowOps& window, board::BoardLibrary& library) {
    EnumerateBoards(window, library);
    return identifyAndReport(window, library, identifiedBoard);
}

BoardIdentification identifyAndReport(common::FormState& form, common::Panes& panes,
                                      board::BoardLibrary& library, std::int64_t board) {
    std::uint32_t deviceId = 0;
    library.BRD_GetDeviceID(board, &deviceId);
    panes.appendTrace("\r\nBRAXEL.BRD_GetDeviceID reported DeviceID: " +
                      common::formatHex(deviceId, deviceIdMinDigits));

    const bool twoAdcs = IdentifyBoard(deviceId);
    form.setB16Channel(twoAdcs);
    panes.appendTrace(twoAdcs ? "dual-ADC detected" : "single ADC detected");

    // Read directly: the revision is reported in its own line, not as a trace line.
    const std::uint32_t revision = library.PIO_In32(board, board::reg::fpgaRevision);
    panes.appendResults("FPGA Rev code: " + common::formatHex(revision, revisionDigits));
    return {deviceId, twoAdcs, revision};
}

std::string_view entryName(std::string_view entry) {
    const auto blank = entry.find("] ");
    if (entry.starts_with('[') && blank != std::string_view::npos) {
        entry.remove_prefix(blank + 2);
    }
    return entry;
}

BoardIdentification readIdentification(board::BoardLibrary& library, std::int64_t board) {
    BoardIdentification found;
    library.BRD_GetDeviceID(board, &found.deviceId);
    found.twoAdcs = IdentifyBoard(found.deviceId);
    found.revision = library.PIO_In32(board, board::reg::fpgaRevision);
    return found;
}

}  // namespace fifo::discovery
