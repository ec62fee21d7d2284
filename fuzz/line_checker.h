#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/window_ops.h"
#include "depth_check/depth_pass.h"

namespace fifo::fuzz {

// One register access: the offset and the value read or written.
struct Access {
    std::uint32_t offset = 0;
    std::uint32_t value = 0;
};

// What the fake library answered to the name query of one board.
struct NameAnswer {
    std::int64_t board = -1;
    std::uint32_t status = 0;
    std::string bytes;  // what the buffer held, up to the reported length and the capacity
};

// A recording window that checks every line the logic appends against the forms the
// program defines, and every register access against its trace line. The fake library
// reports its calls here (noteIn32, noteOut32, noteName ...). Any line or access out of
// place aborts the process with a message naming it, which is what the fuzzer catches.
class LineChecker final : public common::WindowOps {
  public:
    // Operator settings; the fuzz driver changes them between passes.
    int selected = 0;
    int range = 1;
    bool differential = false;
    bool sleep = true;

    // WindowOps.
    int selectedDevice() const override { return selected; }
    void clearDevices() override;
    void addDevice(std::string_view text) override;
    int deviceCount() const override { return devices_; }
    void selectDevice(int index) override;
    common::PassSettings settings() const override { return {range, differential, sleep}; }
    std::uint64_t passCount() const override { return passCount_; }
    void setPassCount(std::uint64_t count) override;
    bool b16Channel() const override { return twoAdcs_; }
    void setB16Channel(bool twoAdcs) override;
    void clearVolts() override;
    void appendVolts(std::string_view line) override;
    void appendResults(std::string_view line) override;
    void appendTrace(std::string_view line) override;

    // The fake library's calls, as it answers them.
    void noteHighestIndex(std::int32_t highest) { highest_ = highest; }
    void noteName(NameAnswer answer) { lastName_ = std::move(answer); }
    void noteDeviceId(std::int64_t board, std::uint32_t id);
    void noteIn32(std::int64_t board, std::uint32_t offset, std::uint32_t value);
    void noteOut32(std::int64_t board, std::uint32_t offset, std::uint32_t value);

    // Called by the driver around the logic.
    void endStartup();
    void endPass(const depth_check::PassOutcome& outcome);

  private:
    enum class Phase { startup, idle, pass };

    void readTraced(std::string_view line, Access access, std::string_view label);
    void writeTraced(std::string_view line, Access access, std::string_view label);
    void closeConversion(std::string_view line);
    void checkEntryLine(std::string_view line, std::string_view prefix, std::uint32_t index,
                        std::uint32_t word) const;

    Phase phase_ = Phase::startup;

    // Start-up.
    std::int32_t highest_ = -1;
    int devices_ = 0;
    int selectedAtStartup_ = -1;
    bool devicesCleared_ = false;
    std::optional<NameAnswer> lastName_;
    std::optional<std::uint32_t> deviceId_;
    std::optional<std::uint32_t> revision_;
    bool idLineShown_ = false;
    bool adcLineShown_ = false;
    bool revisionLineShown_ = false;
    bool limitLineShown_ = false;  // the list was cut short of the highest index
    std::optional<bool> twoAdcsSet_;

    // Fields.
    std::uint64_t passCount_ = 0;
    bool twoAdcs_ = false;

    // The pass in progress, begun afresh by assignment at its start (clearVolts).
    struct PassState {
        std::int64_t board = 0;
        std::uint32_t rangeCode = 0;
        bool diff = false;
        std::uint32_t expected = 0;
        unsigned channelsPerAdc = 8;
        bool headerTraced = false;
        bool resultsHeaderShown = false;
        std::optional<Access> untracedRead;  // read from the library, trace line not yet seen
        std::optional<Access> pendingWrite;  // trace line seen, write not yet made
        std::optional<std::uint32_t> baseControl;
        bool fifoReset = false;
        unsigned starts = 0;
        unsigned pollsOfStart = 0;
        bool lastPollBusy = false;
        bool stuckShown = false;
        unsigned stuckLines = 0;
        std::optional<std::uint32_t> depth;
        bool depthErrorShown = false;
        std::uint32_t entries = 0;
        std::uint32_t beyond = 0;
        bool skippingShown = false;
        std::optional<std::uint32_t> dataWord;  // read and traced, not yet shown
        bool dataBeyond = false;
        std::string lastEntry;  // the last depth-phase entry line, owed to Memo1 on a wrong depth
        bool entryOwed = false;
    };
    PassState pass_;
};

}  // namespace fifo::fuzz
