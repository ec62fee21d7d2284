#include "depth_check/depth_pass.h"

#include <algorithm>
#include <bit>
#include <coroutine>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "board/register_access.h"
#include "board/registers.h"
#include "common/decimal_separator.h"
#include "common/text_format.h"

namespace fifo::depth_check {

namespace {

// Words a pass reserves for the FIFO's contents; a pass fills at most its first 32.
constexpr std::size_t readingsCapacity = 8192;
// Words of the depth phase shown at most; the rest is summed up in one line.
constexpr std::uint32_t wordsShown = 32;
static_assert(wordsShown == maxWordsRead);
constexpr std::int64_t settleMicroseconds = 30;

// "entry %2d: %10.7f V %08x", or with a prefix for the beyond-depth lines.
// The parts around the volts are laid out in place, so that a line costs few growths
// of `out` (each a library call): a pass shows up to 32 entry lines. `index` is below
// maxWordsRead, so "%2d" of it is two characters.
void appendEntryLine(std::string& out, std::string_view prefix, std::uint32_t index,
                     std::uint32_t word) {
    static_assert(maxWordsRead <= 100);
    out.assign(prefix);
    char head[] = "entry  0: ";
    head[6] = index < 10 ? ' ' : static_cast<char>('0' + index / 10);
    head[7] = static_cast<char>('0' + index % 10);
    out.append(head, sizeof head - 1);
    common::appendFixed(out, board::SampleToVolts(word), 10, 7, common::decimalSeparator());
    // " V " and "%08x" of the word: its digits (at least one) after blanks.
    char tail[] = " V         ";
    const int digits = std::max(1, (static_cast<int>(std::bit_width(word)) + 3) / 4);
    common::writeHexDigits(tail + sizeof tail - 1 - digits, word, digits);
    out.append(tail, sizeof tail - 1);
}

// The results pane gets the pass header once, before the first report of the pass.
class ResultsReport {
  public:
    ResultsReport(common::Panes& panes, const std::string& header)
        : panes_(panes), header_(header) {}
    void add(std::string_view line) {
        if (!headerShown_) {
            panes_.appendResults(header_);
            headerShown_ = true;
        }
        panes_.appendResults(line);
    }

  private:
    common::Panes& panes_;
    const std::string& header_;
    bool headerShown_ = false;
};

// The conversions a pass starts, as the window's settings and ADC 0's control word
// make them.
struct Conversions {
    std::uint32_t controlWord = 0;  // start bits and input mode; channel and range go in per start
    std::uint32_t rangeCode = 0;
    unsigned channelShift = board::reg::singleEndedChannelShift;
    unsigned lastAdc = 0;
    unsigned lastChannel = 7;

    std::uint32_t count() const { return (lastAdc + 1) * (lastChannel + 1); }
    std::uint32_t startWord(unsigned channel) const {
        return (channel << channelShift) | controlWord | (rangeCode << board::reg::rangeShift);
    }
};
static_assert(2 * 8 <= maxWordsRead, "the beyond-depth phase reads up to 16 words");

// Polls a conversion's ADC until its busy bit reads 0 (at least once), one read per
// step. It is given up only when a read that began after the time limit still shows it
// busy, so a pass that is held up between two reads (a loaded machine, or other boards'
// passes between its turns) never fails a conversion that has long finished. The
// number of polls bounds the loop whatever the counter does.
class BusyPoll {
  public:
    BusyPoll(board::PerfCounter& counter, std::int64_t timeoutTicks)
        : counter_(counter), timeoutTicks_(timeoutTicks), start_(counter.now()) {}

    // One busy read; true when the ADC is to be polled again.
    bool again(board::RegisterAccess& io, std::uint8_t channelNumber) {
        reading_ = counter_.now();
        // Unsigned difference: the counter may wrap around.
        const auto elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(reading_) -
                                                       static_cast<std::uint64_t>(start_));
        const bool late = timeoutTicks_ > 0 && elapsed >= timeoutTicks_;
        if (!io.IsAdcBusy(channelNumber)) {
            return false;
        }
        ++polls_;
        if (late || polls_ >= busyPollLimit) {
            stuck_ = true;
            timedOut_ = late;
            return false;
        }
        return true;
    }

    bool stuck() const { return stuck_; }
    bool timedOut() const { return timedOut_; }  // given up for time, not for the count
    std::uint32_t polls() const { return polls_; }
    // The counter as read before the last busy read.
    std::int64_t reading() const { return reading_; }

  private:
    board::PerfCounter& counter_;
    std::int64_t timeoutTicks_;
    std::int64_t start_;
    std::int64_t reading_ = 0;
    std::uint32_t polls_ = 0;
    bool stuck_ = false;
    bool timedOut_ = false;
};

// Counts the pass in the window, clears the readings and marks the pass in the trace.
// Returns the header the results pane gets before the pass's first report.
std::string beginPass(PassWindow window, PassOutcome& outcome) {
    window.panes.clearVolts();
    outcome.pass = window.form.passCount() + 1;
    window.form.setPassCount(outcome.pass);
    std::string header = passHeader(outcome.pass);
    window.panes.appendTrace(header);
    return header;
}

// Suspends the pass until the counter reaches `deadline`. With `always` the pass gives
// its thread back even when the deadline has passed; otherwise a wait already over costs
// one counter reading, as the first check of a busy-wait does.
class Until {
  public:
    Until(board::PerfCounter& counter, std::int64_t deadline, bool always)
        : counter_(counter), deadline_(deadline), always_(always) {}

    bool await_ready() { return !always_ && board::counterReached(counter_.now(), deadline_); }
    void await_suspend(std::coroutine_handle<ResumablePass::promise_type> pass) noexcept;
    void await_resume() noexcept {}

  private:
    board::PerfCounter& counter_;
    std::int64_t deadline_;
    bool always_;
};

// The steps of one pass after its settings are read, in the order the pass takes them,
// over what they share. Each step fills `outcome` as it goes; the waits between them are
// the pass's own.
class DepthPass {
  public:
    DepthPass(PassWindow window, board::RegisterAccess& io, ResultsReport& report,
              PassOutcome& outcome, std::vector<std::uint32_t>& readings, PassYield yield)
        : window_(window),
          io_(io),
          report_(report),
          outcome_(outcome),
          readings_(readings),
          always_(yield == PassYield::always) {}

    // Builds the start word from ADC 0's control word as read and the window's input
    // mode; the conversions started are the count the depth is checked against.
    Conversions prepareConversions(unsigned lastAdc, std::uint32_t rangeCode) {
        Conversions c;
        c.rangeCode = rangeCode;
        c.lastAdc = lastAdc;
        c.controlWord =
            io_.ReadRegister(board::reg::adc0Control, "Read existing ADC Control Value");
        c.controlWord &= ~board::reg::singleEndedBit;
        c.controlWord |= board::reg::startBits;
        c.controlWord &= ~board::reg::bit5;
        c.controlWord &= ~board::reg::rangeAndChannelBits;
        if (window_.settings.settings().differential) {
            c.lastChannel = 3;
            c.channelShift = board::reg::differentialChannelShift;
        } else {
            c.controlWord |= board::reg::singleEndedBit;
        }
        outcome_.expected = c.count();
        return c;
    }

    // The 30 us wait that follows an access.
    Until settle() { return Until(io_.counter(), io_.deadlineAfter(settleMicroseconds), always_); }
    // Between busy polls, with other boards' passes to take turns with: the poll's next
    // read may come as soon as the thread is back.
    bool yieldsBetweenPolls() const { return always_; }
    Until nextPoll(const BusyPoll& poll) { return Until(io_.counter(), poll.reading(), true); }

    void resetFifo() {
        io_.WriteRegister(board::reg::fifoCommand, board::reg::fifoReset, "Reset ADC FIFO");
    }

    void start(const Conversions& conversions, unsigned adc, unsigned channel) {
        io_.WriteRegister(board::reg::adcControl(adc), conversions.startWord(channel),
                          "Start one conversion");
    }

    // A conversion whose ADC stayed busy longer than the pass allows.
    void reportStuck(unsigned adc, unsigned channel, const BusyPoll& poll) {
        ++outcome_.stuckConversions;
        std::string line = "Error, ADC # " + std::to_string(adc) + " channel " +
                           std::to_string(channel) + " still busy after ";
        line += poll.timedOut() ? std::to_string(busyTimeout.count()) + " ms"
                                : std::to_string(poll.polls()) + " polls";
        report_.add(line);
    }

    std::uint32_t readDepth() {
        const std::uint32_t depth = io_.ReadRegister(board::reg::fifoDepth, "Check ADC FIFO Depth");
        outcome_.depth = depth;
        outcome_.depthRead = true;
        return depth;
    }

    // Reports the depth when it is not the number of conversions started.
    void checkDepth(std::uint32_t depth) {
        if (outcome_.depthWrong()) {
            report_.add("Error, FIFO has wrong amount of data: " + common::formatUnsigned(depth) +
                        " != " + common::formatUnsigned(outcome_.expected));
        }
    }

    // Depths above 0x80000000 are not believed: no word is read for them.
    static bool depthBelieved(std::uint32_t depth) {
        return static_cast<std::int32_t>(depth - 1) >= 0;
    }

    // Word j of the depth phase; with a wrong depth it is reported as well.
    void readDepthWord(std::uint32_t j) {
        readWord(j, "Read Data from ADC FIFO", "");
        if (outcome_.depthWrong()) {
            report_.add(line_);
        }
    }

    // After word j of the depth phase: true when it was the last one shown. Only the
    // words actually left unread are counted; none left, no line.
    bool lastShown(std::uint32_t j, std::uint32_t depth) {
        if (j + 1 != wordsShown) {
            return false;
        }
        if (depth > wordsShown) {
            report_.add("...skipping remaining readings (" +
                        common::formatUnsigned(depth - wordsShown) + ")");
        }
        return true;
    }

    // With a depth short of the conversions started, the entries up to that count are
    // read all the same and shown in the readings list only.
    void readBeyondDepth(std::uint32_t i) {
        readWord(i, "Read Data from ADC FIFO - beyond Depth", "--- beyond Depth: ");
    }

  private:
    // Reads one FIFO word, keeps it, and shows its entry line (left in line_).
    void readWord(std::uint32_t index, std::string_view label, std::string_view prefix) {
        const std::uint32_t word = io_.ReadRegister(board::reg::fifoData, label);
        readings_[index] = word;
        outcome_.words[outcome_.wordCount++] = word;
        appendEntryLine(line_, prefix, index, word);
        window_.panes.appendVolts(line_);
    }

    PassWindow window_;
    board::RegisterAccess& io_;
    ResultsReport& report_;
    PassOutcome& outcome_;
    std::vector<std::uint32_t>& readings_;
    bool always_;
    std::string line_;  // one entry line, its buffer reused
};

}  // namespace

struct ResumablePass::promise_type {
    std::int64_t deadline = 0;
    std::exception_ptr error;

    ResumablePass get_return_object() {
        return ResumablePass(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    // Begun by the first resume(), not by its making.
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

namespace {
void Until::await_suspend(std::coroutine_handle<ResumablePass::promise_type> pass) noexcept {
    pass.promise().deadline = deadline_;
}
}  // namespace

ResumablePass::ResumablePass(ResumablePass&& other) noexcept
    : handle_(std::exchange(other.handle_, {})) {}

ResumablePass& ResumablePass::operator=(ResumablePass&& other) noexcept {
    if (this != &other) {
        if (handle_) {
            handle_.destroy();
        }
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

ResumablePass::~ResumablePass() {
    if (handle_) {
        handle_.destroy();
    }
}

bool ResumablePass::done() const {
    return !handle_ || handle_.done();
}

std::int64_t ResumablePass::deadline() const {
    return handle_ ? handle_.promise().deadline : 0;
}

void ResumablePass::resume() {
    handle_.resume();
    if (handle_.done() && handle_.promise().error) {
        std::rethrow_exception(std::exchange(handle_.promise().error, nullptr));
    }
}

// The pass, from its header to its last word. Every co_await is one of its waits.
ResumablePass resumablePass(PassWindow window, board::BoardLibrary& library,
                            board::PerfCounter& counter, PassOutcome& outcome, PassYield yield) {
    outcome = PassOutcome{};
    const std::string header = beginPass(window, outcome);

    const std::int64_t frequency = counter.frequency();
    const int listIndex = window.devices.selectedDevice();
    // The Range group only offers codes 0-7; the mask keeps any other value out of the
    // neighbouring bits of the control word.
    const auto rangeCode = static_cast<std::uint32_t>(window.settings.settings().rangeIndex) & 0x7u;
    std::vector<std::uint32_t> readings(readingsCapacity);  // released on every way out
    const unsigned lastAdc = window.form.b16Channel() ? 1 : 0;
    board::RegisterAccess io(library, window.panes, counter, board::boardIndex(listIndex),
                             board::ticksPerMicrosecond(frequency));
    ResultsReport report(window.panes, header);
    DepthPass pass(window, io, report, outcome, readings, yield);

    const Conversions conversions = pass.prepareConversions(lastAdc, rangeCode);
    pass.resetFifo();
    co_await pass.settle();
    // A conversion that keeps its ADC busy longer than this is given up.
    const std::int64_t busyTimeoutTicks =
        frequency > 0 ? frequency / 1000 * busyTimeout.count() : 0;
    // One conversion per channel, ADC by ADC, each waited for before the next starts.
    for (unsigned adc = 0; adc <= conversions.lastAdc; ++adc) {
        for (unsigned channel = 0; channel <= conversions.lastChannel; ++channel) {
            pass.start(conversions, adc, channel);
            if (window.settings.settings().sleep) {
                co_await pass.settle();
            }
            const auto channelNumber = static_cast<std::uint8_t>(channel + 8 * adc);
            BusyPoll poll(counter, busyTimeoutTicks);
            while (poll.again(io, channelNumber)) {
                if (pass.yieldsBetweenPolls()) {
                    co_await pass.nextPoll(poll);
                }
            }
            if (poll.stuck()) {
                pass.reportStuck(adc, channel, poll);
            }
        }
    }

    const std::uint32_t depth = pass.readDepth();
    co_await pass.settle();
    pass.checkDepth(depth);
    if (DepthPass::depthBelieved(depth)) {
        for (std::uint32_t j = 0; j < depth; ++j) {
            pass.readDepthWord(j);
            co_await pass.settle();
            if (pass.lastShown(j, depth)) {
                break;
            }
        }
    }
    for (std::uint32_t i = depth; i < outcome.expected; ++i) {
        pass.readBeyondDepth(i);
        co_await pass.settle();
    }
}

PassOutcome runPass(PassWindow window, board::BoardLibrary& library, board::PerfCounter& counter) {
    PassOutcome outcome;
    runPass(window, library, counter, outcome);
    return outcome;
}

void runPass(PassWindow window, board::BoardLibrary& library, board::PerfCounter& counter,
             PassOutcome& outcome) {
    ResumablePass pass = resumablePass(window, library, counter, outcome, PassYield::whenWaiting);
    runAlone(pass, counter);
}

void runAlone(ResumablePass& pass, board::PerfCounter& counter) {
    pass.resume();
    while (!pass.done()) {
        // The busy-wait of WaitMicroseconds, on the pass's own deadline.
        const std::int64_t deadline = pass.deadline();
        while (!board::counterReached(counter.now(), deadline)) {
        }
        pass.resume();
    }
}

std::string passHeaderLine(std::uint64_t pass) {
    return std::string(passHeaderStart) + common::formatUnsigned(pass);
}

std::string passHeader(std::uint64_t pass) {
    std::string header = "\r\n";
    header += passHeaderStart;
    header += common::formatUnsigned(pass);
    return header;
}

void startRun(board::BoardLibrary& library, int listIndex, bool differential) {
    const std::int64_t board = board::boardIndex(listIndex);
    library.BRD_Reset(board);
    library.ADC_SetDifferential(board, board::differentialFlag(differential));
    library.ADC_SetRate(board, 0, 0.0);
}

}  // namespace fifo::depth_check
