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

// The conversions a pass starts, as the window's settings and ADC 0's control word
// make them.
struct Conversions {
    std::uint32_t controlWord = 0;  // start bits and input mode; channel and range go in per start
    std::uint32_t rangeCode = 0;
    unsigned channelShift = reg::singleEndedChannelShift;
    unsigned lastAdc = 0;
    unsigned lastChannel = 7;

    std::uint32_t count() const { return (lastAdc + 1) * (lastChannel + 1); }
    std::uint32_t startWord(unsigned channel) const {
        return (channel << channelShift) | controlWord | (rangeCode << reg::rangeShift);
    }
};
static_assert(2 * 8 <= maxWordsRead, "the beyond-depth phase reads up to 16 words");

struct BusyPoll {
    bool stuck = false;     // given up while still busy
    bool timedOut = false;  // given up for time, not for the number of polls
    std::uint32_t polls = 0;
};

// Polls a conversion's ADC until its busy bit reads 0 (at least once). It is given up
// only when a read that began after the time limit still shows it busy, so a pass that
// is held up between two reads (a loaded machine) never fails a conversion that has
// long finished. The number of polls bounds the loop whatever the counter does.
BusyPoll pollWhileBusy(RegisterAccess& io, std::uint8_t channelNumber, std::int64_t timeoutTicks) {
    BusyPoll poll;
    PerfCounter& counter = io.counter();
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

// Counts the pass in the window, clears the readings and marks the pass in the trace.
// Returns the header the results pane gets before the pass's first report.
std::string beginPass(WindowOps& window, PassOutcome& outcome) {
    window.clearVolts();
    outcome.pass = window.passCount() + 1;
    window.setPassCount(outcome.pass);
    std::string header = "\r\nPASS: " + formatUnsigned(outcome.pass);
    window.appendTrace(header);
    return header;
}

// The steps of one pass after its settings are read, in the order runPass takes them,
// over what they share. Each step fills `outcome` as it goes.
class DepthPass {
  public:
    DepthPass(WindowOps& window, RegisterAccess& io, ResultsReport& report, PassOutcome& outcome,
              std::vector<std::uint32_t>& readings)
        : window_(window), io_(io), report_(report), outcome_(outcome), readings_(readings) {}

    // Builds the start word from ADC 0's control word as read and the window's input
    // mode; the conversions started are the count the depth is checked against.
    Conversions prepareConversions(unsigned lastAdc, std::uint32_t rangeCode) {
        Conversions c;
        c.rangeCode = rangeCode;
        c.lastAdc = lastAdc;
        c.controlWord = io_.ReadRegister(reg::adc0Control, "Read existing ADC Control Value");
        c.controlWord &= ~reg::singleEndedBit;
        c.controlWord |= reg::startBits;
        c.controlWord &= ~reg::bit5;
        c.controlWord &= ~reg::rangeAndChannelBits;
        if (window_.differentialChecked()) {
            c.lastChannel = 3;
            c.channelShift = reg::differentialChannelShift;
        } else {
            c.controlWord |= reg::singleEndedBit;
        }
        outcome_.expected = c.count();
        return c;
    }

    void resetFifo() {
        io_.WriteRegister(reg::fifoCommand, reg::fifoReset, "Reset ADC FIFO");
        io_.WaitMicroseconds(settleMicroseconds);
    }

    // One conversion per channel, ADC by ADC, each waited for before the next starts; a
    // conversion that keeps its ADC busy longer than `busyTimeoutTicks` is given up and
    // reported.
    void convertAll(const Conversions& conversions, std::int64_t busyTimeoutTicks) {
        for (unsigned adc = 0; adc <= conversions.lastAdc; ++adc) {
            for (unsigned channel = 0; channel <= conversions.lastChannel; ++channel) {
                io_.WriteRegister(reg::adcControl(adc), conversions.startWord(channel),
                                  "Start one conversion");
                if (window_.sleepChecked()) {
                    io_.WaitMicroseconds(settleMicroseconds);
                }
                const auto channelNumber = static_cast<std::uint8_t>(channel + 8 * adc);
                const BusyPoll poll = pollWhileBusy(io_, channelNumber, busyTimeoutTicks);
                if (poll.stuck) {
                    reportStuck(adc, channel, poll);
                }
            }
        }
    }

    // Reads the FIFO depth and reports it when it is not the number of conversions
    // started.
    std::uint32_t checkDepth() {
        const std::uint32_t depth = io_.ReadRegister(reg::fifoDepth, "Check ADC FIFO Depth");
        outcome_.depth = depth;
        outcome_.depthRead = true;
        io_.WaitMicroseconds(settleMicroseconds);
        if (outcome_.depthWrong()) {
            report_.add("Error, FIFO has wrong amount of data: " + formatUnsigned(depth) +
                        " != " + formatUnsigned(outcome_.expected));
        }
        return depth;
    }

    // The words the depth says the FIFO holds, at most wordsShown of them; with a wrong
    // depth each is reported as well.
    void readDepthWords(std::uint32_t depth) {
        // Depths above 0x80000000 are not believed: no word is read for them.
        if (static_cast<std::int32_t>(depth - 1) < 0) {
            return;
        }
        const bool depthWrong = outcome_.depthWrong();
        for (std::uint32_t j = 0; j < depth; ++j) {
            readWord(j, "Read Data from ADC FIFO", "");
            if (depthWrong) {
                report_.add(line_);
            }
            io_.WaitMicroseconds(settleMicroseconds);
            if (j + 1 == wordsShown) {
                // Only the words actually left unread are counted; none left, no line.
                if (depth > wordsShown) {
                    report_.add("...skipping remaining readings (" +
                                formatUnsigned(depth - wordsShown) + ")");
                }
                return;
            }
        }
    }

    // With a depth short of the conversions started, the entries up to that count are
    // read all the same and shown in the readings list only.
    void readBeyondDepth(std::uint32_t depth) {
        for (std::uint32_t i = depth; i < outcome_.expected; ++i) {
            readWord(i, "Read Data from ADC FIFO - beyond Depth", "--- beyond Depth: ");
            io_.WaitMicroseconds(settleMicroseconds);
        }
    }

  private:
    void reportStuck(unsigned adc, unsigned channel, const BusyPoll& poll) {
        ++outcome_.stuckConversions;
        std::string line = "Error, ADC # " + std::to_string(adc) + " channel " +
                           std::to_string(channel) + " still busy after ";
        line += poll.timedOut ? std::to_string(busyTimeout.count()) + " ms"
                              : std::to_string(poll.polls) + " polls";
        report_.add(line);
    }

    // Reads one FIFO word, keeps it, and shows its entry line (left in line_).
    void readWord(std::uint32_t index, std::string_view label, std::string_view prefix) {
        const std::uint32_t word = io_.ReadRegister(reg::fifoData, label);
        readings_[index] = word;
        outcome_.words[outcome_.wordCount++] = word;
        appendEntryLine(line_, prefix, index, word);
        window_.appendVolts(line_);
    }

    WindowOps& window_;
    RegisterAccess& io_;
    ResultsReport& report_;
    PassOutcome& outcome_;
    std::vector<std::uint32_t>& readings_;
    std::string line_;  // one entry line, its buffer reused
};

}  // namespace

PassOutcome runPass(WindowOps& window, BoardLibrary& library, PerfCounter& counter) {
    PassOutcome outcome;
    runPass(window, library, counter, outcome);
    return outcome;
}

void runPass(WindowOps& window, BoardLibrary& library, PerfCounter& counter, PassOutcome& outcome) {
    outcome = PassOutcome{};
    const std::string header = beginPass(window, outcome);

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
    DepthPass pass(window, io, report, outcome, readings);

    const Conversions conversions = pass.prepareConversions(lastAdc, rangeCode);
    pass.resetFifo();
    // A conversion that keeps its ADC busy longer than this is given up.
    const std::int64_t busyTimeoutTicks =
        frequency > 0 ? frequency / 1000 * busyTimeout.count() : 0;
    pass.convertAll(conversions, busyTimeoutTicks);
    const std::uint32_t depth = pass.checkDepth();
    pass.readDepthWords(depth);
    pass.readBeyondDepth(depth);
}

void startRun(BoardLibrary& library, int listIndex, bool differential) {
    const std::int64_t board = boardIndex(listIndex);
    library.BRD_Reset(board);
    library.ADC_SetDifferential(board, differentialFlag(differential));
    library.ADC_SetRate(board, 0, 0.0);
}

}  // namespace fifo
