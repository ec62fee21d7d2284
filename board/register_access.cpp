#include "board/register_access.h"

#include <cstring>

#include "board/registers.h"
#include "common/text_format.h"

namespace fifo::board {

namespace {

// "+%.2x" arrow "%.8x : ": the fixed-length part of a trace line, before the label.
constexpr std::size_t headSize = 1 + 2 + 4 + 8 + 3;

// Writes the head of a trace line into `out` (headSize bytes). `write` chooses the
// arrow: " << " for a write, " >> " for a read. Each piece has a fixed length, so none
// is a library call.
void writeTraceHead(char* out, std::uint8_t offset, bool write, std::uint32_t value) {
    *out++ = '+';
    out = common::writeHexDigits(out, offset, 2);
    std::memcpy(out, write ? " << " : " >> ", 4);
    out = common::writeHexDigits(out + 4, value, 8);
    std::memcpy(out, " : ", 3);
}

std::string traceLine(std::uint8_t offset, bool write, std::uint32_t value,
                      std::string_view label) {
    std::string line(headSize, ' ');
    writeTraceHead(line.data(), offset, write, value);
    line += label;
    return line;
}

}  // namespace

std::string writeTraceLine(std::uint8_t offset, std::uint32_t value, std::string_view label) {
    return traceLine(offset, true, value, label);
}

std::string readTraceLine(std::uint8_t offset, std::uint32_t value, std::string_view label) {
    return traceLine(offset, false, value, label);
}

void RegisterAccess::trace(std::uint8_t offset, bool write, std::uint32_t value,
                           std::string_view label) {
    static_assert(sizeof line_ > headSize);
    if (label.size() > sizeof line_ - headSize) {
        const std::string line = traceLine(offset, write, value, label);
        panes_.appendTrace(line);
        return;
    }
    writeTraceHead(line_, offset, write, value);
    std::memcpy(line_ + headSize, label.data(), label.size());
    panes_.appendTrace(std::string_view(line_, headSize + label.size()));
}

void RegisterAccess::WriteRegister(std::uint8_t offset, std::uint32_t value,
                                   std::string_view label) {
    trace(offset, true, value, label);
    library_.PIO_Out32(board_, offset, value);
}

std::uint32_t RegisterAccess::ReadRegister(std::uint8_t offset, std::string_view label) {
    const std::uint32_t value = library_.PIO_In32(board_, offset);
    trace(offset, false, value, label);
    return value;
}

bool RegisterAccess::IsAdcBusy(std::uint8_t channelNumber) {
    // The channels of one ADC share its busy bit, so channels 3 and 7 lead to the same read.
    const std::uint32_t status = channelNumber < 8
                                     ? ReadRegister(reg::adc0Control, "Check Busy ADC # 0")
                                     : ReadRegister(reg::adc1Control, "Check Busy ADC # 1");
    return (status & reg::busyBit) != 0;
}

void RegisterAccess::WaitMicroseconds(std::int64_t n) {
    // Fixed once before polling: at 10 ticks per microsecond, n = 5 ends 50 ticks after this
    // reading. With 0 ticks per microsecond the target is the reading itself and the wait ends at
    // once.
    const std::int64_t target = deadlineAfter(n);
    while (!counterReached(counter_.now(), target)) {
    }
}

std::int64_t RegisterAccess::deadlineAfter(std::int64_t n) {
    // Wrapping arithmetic: the counter may be anywhere in its range.
    return counterAfter(counter_.now(), static_cast<std::int64_t>(
                                            static_cast<std::uint64_t>(n) *
                                            static_cast<std::uint64_t>(ticksPerMicrosecond_)));
}

}  // namespace fifo::board
