#include "depth_check/depth_pass.h"

#include <string>
#include <vector>

#include "board/register_access.h"
#include "board/registers.h"
#include "common/decimal_separator.h"
#include "common/text_format.h"

namespace fifo {

namespace {

// Words a pass reserves for the FIFO's contents; a pass fills at most its first 32.
constexpr std::size_t readingsCapacity = 8192;
// Words of the depth phase shown at most; the rest is summed up in one line.
constexpr std::uint32_t wordsShown = 32;
static_assert(wordsShown == maxWordsRead);
constexpr std::int64_t settleMicroseconds = 30;

// "entry %2d: %10.7f V %08x", or with a prefix for the beyond-depth lines.
void appendEntryLine(std::string& out, std::string_view prefix, std::uint32_t index,
                     std::uint32_t word) {
    out.assign(prefix);
    out += "entry ";
    appendDec(out, index, 1, 2);
    out += ": ";
    appendFixed(out, SampleToVolts(word), 10, 7, decimalSeparator());
    out += " V ";
    appendHex(out, word, 1, 8);
}

// The results pane gets the pass header once, before the first report of the pass.
class ResultsReport {
  public:
    ResultsReport(WindowOps& window, const std::string& header)
        : window_(window), header_(header) {}
    void add(std::string_view line) {
        if (!headerShown_) {
            window_.appendResults(header_);
            headerShown_ = true;
        }
        window_.appendResults(line);
    }

  private:
    WindowOps& window_;
    const std::string& header_;
    bool headerShown_ = false;
};

struct BusyPoll {
    bool stuck = false;     // given up while still busy
    bool timedOut = false;  // given up for time, not for the number of polls
    std::uint32_t polls = 0;
};

// Polls a conversion's ADC until its busy bit reads 0 (at least once). It is given up
// only when a read that began after the time limit still shows it busy, so a pass that
// is held up between two reads (a loaded machine) never fails a conversion that has
// long finished. The number of polls bounds the loop whatever the counter does.
BusyPoll pollWhileBusy(RegisterAccess& io, PerfCounter& counter, std::uint8_t channelNumber,
                       std::int64_t timeoutTicks) {
    BusyPoll poll;
    const auto start = static_cast<std::uint64_t>(counter.now());
    for (;;) {
        // Unsigned difference: the counter may wrap around.
        const auto elapsed =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(counter.now()) - start);
        const bool late = timeoutTicks > 0 && elapsed >= timeoutTicks;
        if (!io.IsAdcBusy(channelNumber)) {
            return poll;
        }
        ++poll.polls;
        if (late || poll.polls >= busyPollLimit) {
            poll.stuck = true;
            poll.timedOut = late;
            return poll;
        }
    }
}

}  // namespace

PassOutcome runPass(WindowOps& window, BoardLibrary& library, PerfCounter& counter) {
    PassOutcome outcome;
    runPass(window, library, counter, outcome);
    return outcome;
}

void runPass(WindowOps& window, BoardLibrary& library, PerfCounter& counter, PassOutcome& outcome) {
    outcome = PassOutcome{};

    window.clearVolts();
    outcome.pass = window.passCount() + 1;
    window.setPassCount(outcome.pass);
    const std::string header = "\r\nPASS: " + formatUnsigned(outcome.pass);
    window.appendTrace(header);

    const std::int64_t frequency = counter.frequency();
    const int listIndex = window.selectedDevice();
    // The Range group only offers codes 0-7; the mask keeps any other value out of the
    // neighbouring bits of the control word.
    const auto rangeCode = static_cast<std::uint32_t>(window.rangeIndex()) & 0x7u;
    std::vector<std::uint32_t> readings(readingsCapacity);  // released on every way out
    const unsigned lastAdc = window.b16Channel() ? 1 : 0;
    RegisterAccess io(library, window, counter, boardIndex(listIndex),
                      ticksPerMicrosecond(frequency));
    ResultsReport report(window, header);

    std::uint32_t controlWord =
        io.ReadRegister(reg::adc0Control, "Read existing ADC Control Value");
    controlWord &= ~reg::singleEndedBit;
    controlWord |= reg::startBits;
    controlWord &= ~reg::bit5;
    controlWord &= ~reg::rangeAndChannelBits;
    unsigned lastChannel = 7;
    unsigned channelShift = reg::singleEndedChannelShift;
    if (window.differentialChecked()) {
        lastChannel = 3;
        channelShift = reg::differentialChannelShift;
    } else {
        controlWord |= reg::singleEndedBit;
    }
    outcome.expected = (lastAdc + 1) * (lastChannel + 1);
    static_assert(2 * 8 <= maxWordsRead, "the beyond-depth phase reads up to 16 words");

    io.WriteRegister(reg::fifoCommand, reg::fifoReset, "Reset ADC FIFO");
    io.WaitMicroseconds(settleMicroseconds);

    // A conversion that keeps its ADC busy longer than this is given up.
    const std::int64_t busyTimeoutTicks =
        frequency > 0 ? frequency / 1000 * busyTimeout.count() : 0;
    for (unsigned adc = 0; adc <= lastAdc; ++adc) {
        for (unsigned channel = 0; channel <= lastChannel; ++channel) {
            io.WriteRegister(
                reg::adcControl(adc),
                (channel << channelShift) | controlWord | (rangeCode << reg::rangeShift),
                "Start one conversion");
            if (window.sleepChecked()) {
                io.WaitMicroseconds(settleMicroseconds);
            }
            const std::uint8_t channelNumber = static_cast<std::uint8_t>(channel + 8 * adc);
            const BusyPoll poll = pollWhileBusy(io, counter, channelNumber, busyTimeoutTicks);
            if (poll.stuck) {
                ++outcome.stuckConversions;
                std::string line = "Error, ADC # " + std::to_string(adc) + " channel " +
                                   std::to_string(channel) + " still busy after ";
                line += poll.timedOut ? std::to_string(busyTimeout.count()) + " ms"
                                      : std::to_string(poll.polls) + " polls";
                report.add(line);
            }
        }
    }

    const std::uint32_t depth = io.ReadRegister(reg::fifoDepth, "Check ADC FIFO Depth");
    outcome.depth = depth;
    outcome.depthRead = true;
    io.WaitMicroseconds(settleMicroseconds);
    const bool depthWrong = depth != outcome.expected;
    if (depthWrong) {
        report.add("Error, FIFO has wrong amount of data: " + formatUnsigned(depth) +
                   " != " + formatUnsigned(outcome.expected));
    }

    std::string line;
    // Depths above 0x80000000 are not believed: no word is read for them.
    if (static_cast<std::int32_t>(depth - 1) >= 0) {
        for (std::uint32_t j = 0; j < depth; ++j) {
            const std::uint32_t word = io.ReadRegister(reg::fifoData, "Read Data from ADC FIFO");
            readings[j] = word;
            outcome.words[outcome.wordCount++] = word;
            appendEntryLine(line, "", j, word);
            window.appendVolts(line);
            if (depthWrong) {
                report.add(line);
            }
            io.WaitMicroseconds(settleMicroseconds);
            if (j + 1 == wordsShown) {
                // Only the words actually left unread are counted; none left, no line.
                if (depth > wordsShown) {
                    report.add("...skipping remaining readings (" +
                               formatUnsigned(depth - wordsShown) + ")");
                }
                break;
            }
        }
    }

    if (depth < outcome.expected) {
        for (std::uint32_t i = depth; i < outcome.expected; ++i) {
            const std::uint32_t word =
                io.ReadRegister(reg::fifoData, "Read Data from ADC FIFO - beyond Depth");
            readings[i] = word;
            outcome.words[outcome.wordCount++] = word;
            appendEntryLine(line, "--- beyond Depth: ", i, word);
            window.appendVolts(line);
            io.WaitMicroseconds(settleMicroseconds);
        }
    }
}

void startRun(BoardLibrary& library, int listIndex, bool differential) {
    const std::int64_t board = boardIndex(listIndex);
    library.BRD_Reset(board);
    library.ADC_SetDifferential(board, differentialFlag(differential));
    library.ADC_SetRate(board, 0, 0.0);
}

}  // namespace fifo
