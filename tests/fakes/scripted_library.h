#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/BRAXEL.h"

namespace fifo::test {

// The eight functions of the driver library, as the fake records its calls: a misspelt
// function is a compile error, not a filter that matches nothing.
enum class LibraryFunction {
    BRD_GetHighestBoardIndex,
    BRD_GetNameA,
    BRD_GetDeviceID,
    BRD_Reset,
    ADC_SetDifferential,
    ADC_SetRate,
    PIO_In32,
    PIO_Out32,
};

std::string_view nameOf(LibraryFunction function);

// A driver library whose answers a test scripts, and which records every call.
//
// Out of the box it behaves like a small healthy board: a FIFO that the command
// register empties, conversions started by writing a control word with bits 16 and
// 17 set, each pushing one word (range code in bits 16-18, a running count in bits
// 0-15), and busy bits that read set for `busyReads` polls after a start.
class ScriptedLibrary : public board::BoardLibrary {
  public:
    struct Call {
        LibraryFunction function;
        std::int64_t board = 0;
        std::uint64_t a = 0;  // offset, differential flag, mode ...
        std::uint64_t b = 0;  // value written
        double rate = 0.0;
    };
    struct Name {
        std::uint32_t status = 0;
        std::string bytes;                    // copied into the caller's buffer (at most capacity)
        std::optional<std::uint32_t> length;  // reported length; bytes.size() when unset
    };

    // Enumeration and identification.
    std::int32_t highestIndex = -1;
    std::map<std::int64_t, Name> names;  // unlisted boards answer status 1
    std::uint32_t deviceId = 0;
    std::uint32_t revision = 0;

    // Registers.
    std::uint32_t baseControl = 0;            // what 0x38 reads (0x3C reads 0), busy bit aside
    int busyReads = 0;                        // busy polls per conversion before it is done
    bool stuckBusy = false;                   // the busy bit never clears
    std::optional<std::uint32_t> depth;       // overrides the FIFO's real depth
    std::deque<std::uint32_t> scriptedWords;  // when not empty, data reads pop these first
    std::uint32_t emptyRead = 0;              // data read from an empty FIFO

    // Overrides: when set and returning a value, that value is the answer.
    std::function<std::optional<std::uint32_t>(std::int64_t, std::uint32_t)> onIn32;
    // Called on every PIO_Out32 before the model acts; may throw to simulate a fault.
    std::function<void(std::int64_t, std::uint32_t, std::uint32_t)> onOut32;

    std::vector<Call> calls;
    std::vector<std::string>* journal = nullptr;  // shared with a RecordingWindow

    std::deque<std::uint32_t> fifo;  // the model's FIFO
    int conversions = 0;             // conversions started since the last FIFO reset

    std::int32_t BRD_GetHighestBoardIndex() override;
    std::uint32_t BRD_GetNameA(std::int64_t board, std::uint32_t capacity, char* name,
                               std::uint32_t* length) override;
    std::uint32_t BRD_GetDeviceID(std::int64_t board, std::uint32_t* id) override;
    std::uint32_t BRD_Reset(std::int64_t board) override;
    std::uint32_t ADC_SetDifferential(std::int64_t board, std::int32_t differential) override;
    std::uint32_t ADC_SetRate(std::int64_t board, std::int32_t mode, double rate) override;
    std::uint32_t PIO_In32(std::int64_t board, std::uint32_t offset) override;
    std::uint32_t PIO_Out32(std::int64_t board, std::uint32_t offset, std::uint32_t value) override;

    // Calls of one function, in order.
    std::vector<Call> callsOf(LibraryFunction function) const;
    // "PIO_Out32(0, 0x38, 0x31880)" style descriptions of every call, in order.
    std::vector<std::string> describeCalls() const;
    static std::string describe(const Call& call);

  private:
    void record(Call call);
    int busyLeft_[2] = {0, 0};
};

}  // namespace fifo::test
