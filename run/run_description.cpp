/*
 * Checks the texts an operator gives for a run, fills in the station when there is none, describes
 * boards for the record and makes the run's ID. The two text checks share notUtf8, so both report
 * a bad byte in the same words, and each returns the first problem it meets or an empty string.
 * describeIdentifiedBoard builds on describeBoard and then sets the identity itself. Nothing here
 * keeps state between calls.
 */
#include "run/run_description.h"

#include <array>
#include <cstdint>
#include <random>

#include "common/utf8.h"
#include "record/host.h"

namespace fifo::run {

namespace {

// `at` counts from 0 but the message counts from 1: a bad first byte is reported as byte 1.
std::string notUtf8(std::size_t at) {
    return "the text is not valid UTF-8 (byte " + std::to_string(at + 1) + ")";
}

}  // namespace

std::string detailEncodingProblem(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = common::utf8SequenceLength(bytes.substr(at));
        if (length == 0) {
            return notUtf8(at);
        }
        // Skips one whole character; length is not 0 here, so the loop always moves on.
        at += length;
    }
    return {};
}

std::string detailTextProblem(std::string_view text, std::size_t maxBytes) {
    if (text.empty()) {
        return "the text is empty";
    }
    if (text.size() > maxBytes) {
        return "the text is " + std::to_string(text.size()) + " bytes long, at most " +
               std::to_string(maxBytes) + " are allowed";
    }
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = common::utf8SequenceLength(text.substr(at));
        if (length == 0) {
            return notUtf8(at);
        }
        // Read as unsigned because plain char may be signed: 0xC3, which starts many accented
        // letters, would then be negative and pass for a control character below 0x20.
        const auto lead = static_cast<unsigned char>(text[at]);
        // U+0080-U+009F are 0xC2 0x80-0x9F in UTF-8.
        const bool c1 =
            length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if (lead < 0x20 || lead == 0x7F || c1) {
            return "the text holds a control character (byte " + std::to_string(at + 1) + ")";
        }
        at += length;
    }
    return {};
}

std::optional<std::string> defaultStation() {
    std::string name = record::hostName();
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> RunDetails::serialOf(int board) const {
    const auto serial = serials.find(board);
    return serial != serials.end() ? std::optional(serial->second) : std::nullopt;
}

record::RunHeader recordedHeader(record::RunHeader given) {
    if (!given.station) {
        given.station = defaultStation();
    }
    return given;
}

record::BoardInfo describeBoard(int index, std::string_view deviceEntry,
                                const std::optional<discovery::BoardIdentification>& startup,
                                bool twoAdcs) {
    record::BoardInfo board;
    board.index = index;
    board.name = std::string(discovery::entryName(deviceEntry));
    board.adcs = twoAdcs ? 2 : 1;
    if (index == 0 && startup) {
        board.deviceId = startup->deviceId;
        board.revision = startup->revision;
    }
    return board;
}

record::BoardInfo describeIdentifiedBoard(int index, std::string_view deviceEntry,
                                          const discovery::BoardIdentification& id) {
    // No start-up identity is passed, since describeBoard would use it for index 0 only; the lines
    // below set it for any index.
    record::BoardInfo board = describeBoard(index, deviceEntry, std::nullopt, id.twoAdcs);
    board.deviceId = id.deviceId;
    board.revision = id.revision;
    return board;
}

std::string randomRunId() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device source;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // Each draw fills four bytes, lowest first: 0x11223344 gives 0x44, 0x33, 0x22, 0x11. Four
        // draws fill all 16.
        const std::uint32_t word = source();
        for (std::size_t k = 0; k < 4; ++k) {
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
    // Only the top bits are fixed, the rest stay random: here 0xAB becomes 0x4B, and in byte 8
    // below 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10: RFC 4122
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes split the 32 digits 8-4-4-4-12, which makes the 36 characters
        // reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace fifo::run
