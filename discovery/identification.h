#pragma once

#include <array>
#include <cstdint>
#include <span>

// The identification table: which device IDs belong to two-ADC boards. The codes are
// the device IDs of particular board models; the simulated board reports IDs from
// this table too. Only the low 16 bits of a device ID take part.
namespace fifo::discovery::ident {

// An inclusive range of low-byte values.
struct ByteRange {
    std::uint8_t first;
    std::uint8_t last;

    constexpr bool contains(std::uint32_t lowByte) const {
        return lowByte >= first && lowByte <= last;
    }
};

// Family codes carry their low four bits zero: an ID belongs to a family when
// (ID AND 0xFFF0) equals the code, and bit 2 of the ID then tells the ADC count
// (0 = two ADCs). Product-line codes carry their low eight bits zero: an ID belongs to
// a product line when (ID AND 0xFF00) equals the code, and its low byte then must lie
// in one of the ranges for a two-ADC board.
struct Table {
    std::span<const std::uint16_t> families;
    std::span<const std::uint16_t> productLines;
    std::span<const ByteRange> lowByteRanges;
};

constexpr std::uint32_t familyMask = 0xFFF0;
constexpr std::uint32_t singleAdcFamilyBit = 0x0004;
constexpr std::uint32_t productLineMask = 0xFF00;
constexpr std::uint32_t lowByteMask = 0x00FF;

inline constexpr std::array<std::uint16_t, 4> familyCodes = {0x4210, 0x4230, 0x5A40, 0x5A60};
inline constexpr std::array<std::uint16_t, 2> productLineCodes = {0x7100, 0x7300};
// Four and three consecutive values; both ranges apply to both product lines.
inline constexpr std::array<ByteRange, 2> dualAdcLowBytes = {ByteRange{0x20, 0x23},
                                                             ByteRange{0x40, 0x42}};

inline constexpr Table boardTable{familyCodes, productLineCodes, dualAdcLowBytes};

// True for a two-ADC board. A family match decides alone; the product-line rows are
// consulted only for IDs of no family.
constexpr bool isDualAdc(const Table& table, std::uint32_t deviceId) {
    const std::uint32_t family = deviceId & familyMask;
    for (const std::uint16_t code : table.families) {
        if (family == code) {
            return (deviceId & singleAdcFamilyBit) == 0;
        }
    }
    const std::uint32_t line = deviceId & productLineMask;
    const std::uint32_t lowByte = deviceId & lowByteMask;
    for (const std::uint16_t code : table.productLines) {
        if (line == code) {
            for (const ByteRange& range : table.lowByteRanges) {
                if (range.contains(lowByte)) {
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace fifo::discovery::ident
