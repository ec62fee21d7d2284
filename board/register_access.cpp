#include "board/register_access.h"

#include <algorithm>

#include "board/registers.h"
#include "common/text_format.h"

namespace fifo {

namespace {

constexpr std::string_view writeArrow = " << ";
constexpr std::string_view readArrow = " >> ";

// "+%.2x" arrow "%.8x : %s". The part before the label has a fixed length; the line is
// laid out in one piece when the label is short, as every label of the pass is: a pass
// traces some 50 lines.
void appendTraceLine(std::string& out, std::uint8_t offset, std::string_view arrow,
                     std::uint32_t value, std::string_view label) {
    constexpr std::string_view separator = " : ";
    constexpr std::size_t headSize = 1 + 2 + 4 + 8 + separator.size();
    static_assert(writeArrow.size() == 4 && readArrow.size() == 4);
    char line[headSize + 64];
    char* p = line;
    *p++ = '+';
    p = writeHexDigits(p, offset, 2);
    p = std::copy(arrow.begin(), arrow.end(), p);
    p = writeHexDigits(p, value, 8);
    p = std::copy(separator.begin(), separator.end(), p);
    if (label.size() > sizeof line - headSize) {
        out.assign(line, headSize);
        out += label;
        return;
    }
    p = std::copy(label.begin(), label.end(), p);
    out.assign(line, static_cast<std::size_t>(p - line));
}

}  // namespace

std::string writeTraceLine(std::uint8_t offset, std::uint32_t value, std::string_view label) {
    std::string line;
    appendTraceLine(line, offset, writeArrow, value, label);
    return line;
}

std::string readTraceLine(std::uint8_t offset, std::uint32_t value, std::string_view label) {
    std::string line;
    appendTraceLine(line, offset, readArrow, value, label);
    return line;
}

void RegisterAccess::trace(std::uint8_t offset, std::string_view arrow, std::uint32_t value,
                           std::string_view label) {
    appendTraceLine(line_, offset, arrow, value, label);
    panes_.appendTrace(line_);
}

void RegisterAccess::WriteRegister(std::uint8_t offset, std::uint32_t value,
                                   std::string_view label) {
    trace(offset, writeArrow, value, label);
    library_.PIO_Out32(board_, offset, value);
}

std::uint32_t RegisterAccess::ReadRegister(std::uint8_t offset, std::string_view label) {
    const std::uint32_t value = library_.PIO_In32(board_, offset);
    trace(offset, readArrow, value, label);
    return value;
}

bool RegisterAccess::IsAdcBusy(std::uint8_t channelNumber) {
    const std::uint32_t status = channelNumber < 8
                                     ? ReadRegister(reg::adc0Control, "Check Busy ADC # 0")
                                     : ReadRegister(reg::adc1Control, "Check Busy ADC # 1");
    return (status & reg::busyBit) != 0;
}

void RegisterAccess::WaitMicroseconds(std::int64_t n) {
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

}  // namespace fifo
