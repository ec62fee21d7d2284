/*
 * Answers driver calls from what a test scripted and from one small register model. Each call is
 * recorded first; a register access then goes to its hook and after that to the model, by offset.
 * Writes build the state that reads use up: a start write pushes a word and arms a busy countdown,
 * control reads count it down and data reads pop the word. That state is shared by all board
 * numbers; only names are looked up per board.
 */
#include "fakes/scripted_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fifo::test {

namespace {
constexpr std::uint32_t startBits = 0x30000;
constexpr std::uint32_t busyBit = 0x10000;

std::string hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}
}  // namespace

std::string_view nameOf(LibraryFunction function) {
    switch (function) {
        case LibraryFunction::BRD_GetHighestBoardIndex:
            return "BRD_GetHighestBoardIndex";
        case LibraryFunction::BRD_GetNameA:
            return "BRD_GetNameA";
        case LibraryFunction::BRD_GetDeviceID:
            return "BRD_GetDeviceID";
        case LibraryFunction::BRD_Reset:
            return "BRD_Reset";
        case LibraryFunction::ADC_SetDifferential:
            return "ADC_SetDifferential";
        case LibraryFunction::ADC_SetRate:
            return "ADC_SetRate";
        case LibraryFunction::PIO_In32:
            return "PIO_In32";
        case LibraryFunction::PIO_Out32:
            return "PIO_Out32";
    }
    return "?";
}

void ScriptedLibrary::record(Call call) {
    if (journal != nullptr) {
        journal->push_back(describe(call));
    }
    calls.push_back(std::move(call));
}

std::int32_t ScriptedLibrary::BRD_GetHighestBoardIndex() {
    record({LibraryFunction::BRD_GetHighestBoardIndex});
    return highestIndex;
}

std::uint32_t ScriptedLibrary::BRD_GetNameA(std::int64_t board, std::uint32_t capacity, char* name,
                                            std::uint32_t* length) {
    // The incoming length is recorded here, before a good answer overwrites it.
    record({LibraryFunction::BRD_GetNameA, board, capacity, length != nullptr ? *length : 0});
    auto it = names.find(board);
    if (it == names.end()) {
        return 1;
    }
    const Name& n = it->second;
    if (n.status != 0) {
        return n.status;
    }
    // Copies no more than the buffer holds and adds no terminator. The reported length is
    // separate: 10 bytes into a capacity of 4 copies 4 and still reports 10, unless the script
    // sets another length.
    std::memcpy(name, n.bytes.data(), std::min<std::size_t>(n.bytes.size(), capacity));
    *length = n.length.value_or(static_cast<std::uint32_t>(n.bytes.size()));
    return 0;
}

std::uint32_t ScriptedLibrary::BRD_GetDeviceID(std::int64_t board, std::uint32_t* id) {
    record({LibraryFunction::BRD_GetDeviceID, board, id != nullptr ? *id : 0});
    *id = deviceId;
    return 0;
}

std::uint32_t ScriptedLibrary::BRD_Reset(std::int64_t board) {
    record({LibraryFunction::BRD_Reset, board});
    // Empties the FIFO only; the conversion count and the busy countdowns carry over.
    fifo.clear();
    return 0;
}

std::uint32_t ScriptedLibrary::ADC_SetDifferential(std::int64_t board, std::int32_t differential) {
    record({LibraryFunction::ADC_SetDifferential, board, static_cast<std::uint32_t>(differential)});
    return 0;
}

std::uint32_t ScriptedLibrary::ADC_SetRate(std::int64_t board, std::int32_t mode, double rate) {
    record({LibraryFunction::ADC_SetRate, board, static_cast<std::uint32_t>(mode), 0, rate});
    return 0;
}

std::uint32_t ScriptedLibrary::PIO_In32(std::int64_t board, std::uint32_t offset) {
    record({LibraryFunction::PIO_In32, board, offset});
    // A value from the hook ends the read here, so no word is popped and no busy poll is used up;
    // nullopt falls through to the model.
    if (onIn32) {
        if (auto v = onIn32(board, offset)) {
            return *v;
        }
    }
    switch (offset) {
        case 0x28:
            return depth.value_or(static_cast<std::uint32_t>(fifo.size()));
        case 0x30: {
            std::deque<std::uint32_t>& source = scriptedWords.empty() ? fifo : scriptedWords;
            if (source.empty()) {
                return emptyRead;
            }
            const std::uint32_t word = source.front();
            source.pop_front();
            return word;
        }
        case 0x38:
        case 0x3C: {
            const int adc = offset == 0x38 ? 0 : 1;
            bool busy = stuckBusy;
            // With busyReads at 2, the two reads after a start show the bit set and the third
            // shows it clear. Each ADC counts its own reads.
            if (busyLeft_[adc] > 0) {
                --busyLeft_[adc];
                busy = true;
            }
            const std::uint32_t value = adc == 0 ? baseControl : 0;
            return busy ? (value | busyBit) : (value & ~busyBit);
        }
        case 0x68:
            return revision;
        default:
            return 0;
    }
}

std::uint32_t ScriptedLibrary::PIO_Out32(std::int64_t board, std::uint32_t offset,
                                         std::uint32_t value) {
    record({LibraryFunction::PIO_Out32, board, offset, value});
    // The call is already recorded, so a hook that throws leaves it in the list and the model
    // unchanged.
    if (onOut32) {
        onOut32(board, offset, value);
    }
    if (offset == 0x00 && (value & 0x40) != 0) {
        fifo.clear();
        conversions = 0;
    } else if ((offset == 0x38 || offset == 0x3C) && (value & startBits) == startBits) {
        const int adc = offset == 0x38 ? 0 : 1;
        busyLeft_[adc] = busyReads;
        ++conversions;
        // A stuck conversion is counted but never delivers its word.
        if (!stuckBusy) {
            // For 0x31880, shifting by 7 gives 0x631, and the low three bits are range 1. Into an
            // empty FIFO that pushes 0x10001, then 0x10002; the low part follows the current
            // depth, so it starts again at 1 once the FIFO is drained.
            const std::uint32_t range = (value >> 7) & 0x7;
            fifo.push_back((range << 16) | static_cast<std::uint32_t>(fifo.size() + 1));
        }
    }
    return 0;
}

std::vector<ScriptedLibrary::Call> ScriptedLibrary::callsOf(LibraryFunction function) const {
    std::vector<Call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const Call& c) { return c.function == function; });
    return out;
}

std::string ScriptedLibrary::describe(const Call& c) {
    const std::string name(nameOf(c.function));
    const std::string board = std::to_string(c.board);
    switch (c.function) {
        case LibraryFunction::PIO_Out32:
            return name + "(" + board + ", " + hex(c.a) + ", " + hex(c.b) + ")";
        case LibraryFunction::PIO_In32:
            return name + "(" + board + ", " + hex(c.a) + ")";
        case LibraryFunction::BRD_GetHighestBoardIndex:
            return name + "()";
        case LibraryFunction::ADC_SetDifferential:
            // The flag was stored as unsigned 32 bits; casting back lets -1 print as -1 rather
            // than 4294967295.
            return name + "(" + board + ", " + std::to_string(static_cast<std::int32_t>(c.a)) + ")";
        case LibraryFunction::ADC_SetRate:
            return name + "(" + board + ", " + std::to_string(c.a) + ", " + std::to_string(c.rate) +
                   ")";
        case LibraryFunction::BRD_GetNameA:
        case LibraryFunction::BRD_GetDeviceID:
        case LibraryFunction::BRD_Reset:
            break;
    }
    // Name and device ID calls show only the board, so differing capacities compare equal in text.
    return name + "(" + board + ")";
}

std::vector<std::string> ScriptedLibrary::describeCalls() const {
    std::vector<std::string> out;
    out.reserve(calls.size());
    for (const Call& c : calls) {
        out.push_back(describe(c));
    }
    return out;
}

}  // namespace fifo::test
