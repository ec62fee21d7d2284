/*
 * Checks a program's output lines against the device calls behind them, as a state machine that
 * aborts at the first mismatch. Calls to the board and changes to the program's state arrive
 * through the note, set, device and clear methods; the lines it writes arrive through the append
 * methods, which compare them with what was noted. Start-up runs until endStartup, then each pass
 * goes from clearVolts to endPass, and a call in the wrong phase fails. Within a pass, PassState
 * links the steps: a register read must be traced, a data word shown and a traced write carried
 * out before the next access may come.
 */
#include "fuzz/line_checker.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/registers.h"
#include "common/decimal_separator.h"
#include "discovery/discovery.h"

namespace fifo::fuzz {

namespace {

// Words of the depth phase shown at most.
constexpr std::uint32_t wordsShown = 32;
// Depths above this are not believed: no word is read for them.
constexpr std::uint32_t largestBelievedDepth = 0x80000000;

// Shows CR and LF as escapes so a line such as a PASS header, which starts with them, stays
// readable on one line of the report. Ends the process with abort, which a fuzzing engine records
// as a crash together with the input that caused it.
[[noreturn]] void fail(std::string_view what, std::string_view line) {
    std::string shown;
    for (const char c : line) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else {
            shown += c;
        }
    }
    // A string_view need not end in a null character, so its length is passed through %.*s; the
    // escaped text is a std::string and can use plain %s.
    std::fprintf(stderr, "line check failed: %.*s\n  line: \"%s\"\n", static_cast<int>(what.size()),
                 what.data(), shown.c_str());
    std::abort();
}

// Both texts are evaluated by the caller even when the condition holds, so a check on a frequent
// path should build its message only on failure, as noteIn32 does.
void require(bool condition, std::string_view what, std::string_view line) {
    if (!condition) {
        fail(what, line);
    }
}

// substr clamps the length to the text, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Upper-case hexadecimal digits only, as every hexadecimal field is written.
std::optional<std::uint32_t> parseHex(std::string_view digits) {
    // Eight digits fill the 32 bits exactly, so the shifts below can't push a digit out at the
    // top. An empty field is refused rather than read as zero.
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value << 4 | digit;
    }
    return value;
}

// Writes the digits from the lowest up, then fills with zeros to minDigits. The minimum never cuts
// a longer value: 0x1A with 4 gives "001A", 0x12345 with 4 gives "12345". The do-while makes zero
// come out as "0" and not as an empty text.
std::string upperHex(std::uint32_t value, std::size_t minDigits) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (text.size() < minDigits) {
        text.insert(0, minDigits - text.size(), '0');
    }
    return text;
}

std::string padLeft(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.insert(0, width - text.size(), ' ');
    }
    return text;
}

// Volts per count by range code, written out again so the check does not lean on the
// program's own table. Code 6 is reserved (NaN).
constexpr double factors[8] = {0.00075,      0.0003125,     0.00015625, 0.000078125,
                               0.0000390625, 0.00001953125, NAN,        0.000625};

// The register and the labels of every traced access.
bool readLabelFits(std::uint32_t offset, std::string_view label) {
    switch (offset) {
        case board::reg::adc0Control:
            return label == "Read existing ADC Control Value" || label == "Check Busy ADC # 0";
        case board::reg::adc1Control:
            return label == "Check Busy ADC # 1";
        case board::reg::fifoDepth:
            return label == "Check ADC FIFO Depth";
        case board::reg::fifoData:
            return label == "Read Data from ADC FIFO" ||
                   label == "Read Data from ADC FIFO - beyond Depth";
        default:
            return false;
    }
}

}  // namespace

// Allowed once, at start-up. The selection falls back to -1, the value endStartup demands when
// there are no boards.
void LineChecker::clearDevices() {
    require(phase_ == Phase::startup && !devicesCleared_, "device list cleared out of place", "");
    devicesCleared_ = true;
    devices_ = 0;
    selected = -1;
}

// devices_ is both the number of entries so far and the board index the next entry must have, so
// entries have to arrive in board order without gaps.
void LineChecker::addDevice(std::string_view text) {
    require(phase_ == Phase::startup && devicesCleared_, "device entry out of place", text);
    require(lastName_.has_value() && lastName_->board == devices_,
            "device entry without the name query of its board", text);
    std::string expected = "[" + std::to_string(devices_) + "] ";
    if (lastName_->status == 0) {
        expected += discovery::nameFromCodePage(lastName_->bytes);
    } else {
        // For board 2 and status 5 the entry must read "[2] <Error 5 from BRD_GetName>".
        expected += "<Error " + std::to_string(lastName_->status) + " from BRD_GetName>";
    }
    require(text == expected,
            "device entry is not \"[k] name\" or \"[k] <Error S from BRD_GetName>\"", text);
    // Using up the name query means that one answer can't serve two entries; the next entry needs
    // a query for its own board.
    lastName_.reset();
    ++devices_;
}

void LineChecker::selectDevice(int index) {
    require(phase_ == Phase::startup && index == 0 && devices_ > 0,
            "only entry 0 of a filled list is selected, at start-up", std::to_string(index));
    selected = index;
    selectedAtStartup_ = index;
}

// Belongs between clearVolts, which opens the pass, and the PASS header in the trace, which is
// compared with this count.
void LineChecker::setPassCount(std::uint64_t count) {
    require(phase_ == Phase::pass && !pass_.headerTraced && count == passCount_ + 1,
            "passCount goes up by one at the start of a pass", std::to_string(count));
    passCount_ = count;
}

// twoAdcs_ sets how many conversions a pass must start, while twoAdcsSet_ also remembers that the
// call happened, so that the ADC count line can be checked against it.
void LineChecker::setB16Channel(bool twoAdcs) {
    require(phase_ == Phase::startup && deviceId_.has_value() && idLineShown_ && !twoAdcsSet_,
            "b16Channel is set once, after the device ID report", "");
    twoAdcs_ = twoAdcs;
    twoAdcsSet_ = twoAdcs;
}

void LineChecker::noteDeviceId(std::int64_t board, std::uint32_t id) {
    require(phase_ == Phase::startup && board == 0 && !deviceId_,
            "BRD_GetDeviceID is called once, for board 0, at start-up", "");
    deviceId_ = id;
}

void LineChecker::endStartup() {
    require(phase_ == Phase::startup, "start-up ended twice", "");
    // The index is widened before one is added, so the largest index can't overflow. A highest
    // index of -1 means no boards, and 3 means four.
    const std::int64_t boards = highest_ < 0 ? 0 : std::int64_t{highest_} + 1;
    // A shorter list passes only if the results showed the line that says the list was cut short.
    require(devices_ == boards || (limitLineShown_ && devices_ < boards),
            "the device list holds one entry per board index 0..highest",
            std::to_string(devices_) + " entries for highest index " + std::to_string(highest_));
    require(selected == (boards > 0 ? 0 : -1), "entry 0 is selected when there is one",
            std::to_string(selected));
    require(idLineShown_ && adcLineShown_ && revisionLineShown_,
            "start-up wrote the device ID, ADC count and revision lines", "");
    phase_ = Phase::idle;
}

// Copies the board, range and mode as they stand at the start, so the whole pass is judged by them
// even if the settings change meanwhile. Replacing PassState also clears every counter and flag of
// the previous pass.
void LineChecker::clearVolts() {
    require(phase_ == Phase::idle, "readings cleared outside the start of a pass", "");
    phase_ = Phase::pass;
    // Differential inputs take two pins each, hence half the channels. Two ADCs in single-ended
    // mode give 2 * 8 = 16 expected conversions, one ADC in differential mode gives 4.
    const unsigned channelsPerAdc = differential ? 4 : 8;
    pass_ = PassState{.board = std::int64_t{selected},
                      .rangeCode = static_cast<std::uint32_t>(range) & 0x7u,
                      .diff = differential,
                      .expected = (twoAdcs_ ? 2 : 1) * channelsPerAdc,
                      .channelsPerAdc = channelsPerAdc};
}

// A read is noted here with its answer first and traced afterwards; a write goes the other way
// round, traced first and then noted in noteOut32.
void LineChecker::noteIn32(std::int64_t board, std::uint32_t offset, std::uint32_t value) {
    // Called for every register read: the texts of a failure are made only on failure.
    const auto failRead = [&](std::string_view what) {
        fail(what, "PIO_In32(" + std::to_string(board) + ", 0x" + upperHex(offset, 2) + ")");
    };
    if (phase_ == Phase::startup) {
        if (board != 0 || offset != board::reg::fpgaRevision || revision_) {
            failRead("the only register read at start-up is the revision of board 0");
        }
        revision_ = value;
        return;
    }
    if (phase_ != Phase::pass || !pass_.headerTraced) {
        failRead("register read outside a pass");
    }
    if (board != pass_.board) {
        failRead("a pass reads another board than the one selected at its start");
    }
    // Each of the four marks an unfinished step: a read not yet traced, a write traced but not
    // made, an entry not yet repeated in the results, or a data word not yet shown. Letting a read
    // through here would overwrite or mix up the state the next line is compared with.
    if (pass_.untracedRead || pass_.pendingWrite || pass_.entryOwed || pass_.dataWord) {
        failRead("a register read before the previous access was traced or shown");
    }
    pass_.untracedRead = Access{offset, value};
}

void LineChecker::noteOut32(std::int64_t board, std::uint32_t offset, std::uint32_t value) {
    const auto failWrite = [&](std::string_view what) {
        fail(what, "PIO_Out32(" + std::to_string(board) + ", 0x" + upperHex(offset, 2) + ", 0x" +
                       upperHex(value, 8) + ")");
    };
    if (phase_ != Phase::pass || board != pass_.board) {
        failWrite("register write outside a pass or to another board");
    }
    // writeTraced left the announced offset and value here; the actual write must match both, and
    // clearing them allows the next access.
    if (!pass_.pendingWrite || pass_.pendingWrite->offset != offset ||
        pass_.pendingWrite->value != value) {
        failWrite("a register write without its trace line just before it");
    }
    pass_.pendingWrite.reset();
}

// At start-up accepts the device ID line and the ADC count line; in a pass the header comes first,
// and each later line is split into its fields and handed to readTraced or writeTraced.
void LineChecker::appendTrace(std::string_view line) {
    if (phase_ == Phase::startup) {
        constexpr std::string_view idPrefix = "\r\nBRAXEL.BRD_GetDeviceID reported DeviceID: ";
        if (startsWith(line, idPrefix)) {
            require(!idLineShown_ && deviceId_.has_value(), "device ID line out of place", line);
            const std::string_view digits = line.substr(idPrefix.size());
            require(digits == upperHex(*deviceId_, 4),
                    "device ID is not the reported ID in upper-case hex of 4 or more digits", line);
            idLineShown_ = true;
            return;
        }
        require(line == "dual-ADC detected" || line == "single ADC detected",
                "unknown start-up trace line", line);
        require(twoAdcsSet_.has_value() && !adcLineShown_, "ADC count line out of place", line);
        require((line == "dual-ADC detected") == *twoAdcsSet_,
                "ADC count line disagrees with b16Channel", line);
        adcLineShown_ = true;
        return;
    }
    require(phase_ == Phase::pass, "trace line outside start-up and passes", line);
    require(!pass_.entryOwed, "an entry line of a wrong depth was not repeated in Memo1", line);
    if (!pass_.headerTraced) {
        require(line == "\r\nPASS: " + std::to_string(passCount_),
                "a pass's first trace line is its PASS header", line);
        pass_.headerTraced = true;
        return;
    }
    // Fixed columns: '+' at 0, offset at 1-2, arrow at 4-5, value at 7-14, " : " at 15-17 and the
    // label from 18, as in "+38 << 00033900 : Start one conversion". Requiring more than 18
    // characters keeps the substr calls below in range and the label non-empty.
    require(line.size() > 18 && line[0] == '+' && line[3] == ' ' && line[6] == ' ' &&
                line.substr(15, 3) == " : ",
            "trace line is not \"+OO << VVVVVVVV : label\" or \"+OO >> VVVVVVVV : label\"", line);
    const auto offset = parseHex(line.substr(1, 2));
    const auto value = parseHex(line.substr(7, 8));
    require(offset && value, "trace line fields are not upper-case hexadecimal", line);
    const std::string_view arrow = line.substr(4, 2);
    const std::string_view label = line.substr(18);
    if (arrow == ">>") {
        readTraced(line, Access{*offset, *value}, label);
    } else {
        require(arrow == "<<", "trace line arrow is neither << nor >>", line);
        writeTraced(line, Access{*offset, *value}, label);
    }
}

// Matches the line with the read noted just before, then uses the label to decide which step of
// the pass it is. Reads of the same register can mean different steps, so the offset alone is not
// enough.
void LineChecker::readTraced(std::string_view line, Access access, std::string_view label) {
    require(pass_.untracedRead && pass_.untracedRead->offset == access.offset &&
                pass_.untracedRead->value == access.value,
            "a read trace line that is not the library's last answer", line);
    pass_.untracedRead.reset();
    require(readLabelFits(access.offset, label), "read label does not fit its register", line);

    if (label == "Read existing ADC Control Value") {
        require(!pass_.baseControl && !pass_.fifoReset, "the base control word is read first",
                line);
        pass_.baseControl = access.value;
    } else if (label == "Check Busy ADC # 0" || label == "Check Busy ADC # 1") {
        require(pass_.starts > 0 && !pass_.depth, "busy poll without a conversion", line);
        // starts already includes the running conversion, hence the minus one. With 8 channels per
        // ADC the ninth start gives (9 - 1) / 8 = 1, so its polls must name ADC # 1.
        const unsigned adc = (pass_.starts - 1) / pass_.channelsPerAdc;
        require(label.back() == static_cast<char>('0' + adc) && !pass_.stuckShown,
                "busy poll of the wrong ADC or after the conversion was given up", line);
        // Polling may go on only while the last answer was busy; one idle answer ends it for this
        // conversion.
        require(pass_.pollsOfStart == 0 || pass_.lastPollBusy, "busy poll after the ADC was idle",
                line);
        ++pass_.pollsOfStart;
        pass_.lastPollBusy = (access.value & board::reg::busyBit) != 0;
    } else if (label == "Check ADC FIFO Depth") {
        require(!pass_.depth && pass_.starts == pass_.expected,
                "the depth is read once, after every start", line);
        // Each earlier conversion is closed by the start after it; the last one has no successor,
        // so the depth read closes it.
        closeConversion(line);
        pass_.depth = access.value;
    } else if (label == "Read Data from ADC FIFO") {
        require(pass_.depth.has_value(), "FIFO data read before the depth", line);
        const std::uint32_t depth = *pass_.depth;
        require(depth >= 1 && depth <= largestBelievedDepth,
                "FIFO data read for a depth that is not believed", line);
        // entries grows in appendVolts, not here. A depth of 40 therefore allows 32 reads, and the
        // skipping line must then account for the other 8.
        require(pass_.entries < std::min(depth, wordsShown) && !pass_.skippingShown,
                "more depth-phase reads than the depth (at most 32)", line);
        require(depth == pass_.expected || pass_.depthErrorShown,
                "a wrong depth's words read before its error line", line);
        pass_.dataWord = access.value;
        pass_.dataBeyond = false;
    } else {
        require(pass_.depth.has_value() && *pass_.depth < pass_.expected,
                "beyond-depth read without a depth below the expected count", line);
        // A depth below the expected count is also below 32, so its depth phase must have shown
        // every word. With depth 5 and 8 expected, beyond runs from 0 to 2, which covers the
        // entries 5, 6 and 7.
        require(pass_.entries == *pass_.depth && *pass_.depth + pass_.beyond < pass_.expected,
                "beyond-depth read before the depth phase ended or past the expected count", line);
        require(*pass_.depth == pass_.expected || pass_.depthErrorShown,
                "beyond-depth read before the error line", line);
        pass_.dataWord = access.value;
        pass_.dataBeyond = true;
    }
}

// Checks a write announced by its trace line, before it is carried out, and leaves it in
// pendingWrite for noteOut32 to confirm.
void LineChecker::writeTraced(std::string_view line, Access access, std::string_view label) {
    require(!pass_.pendingWrite && !pass_.untracedRead,
            "a write traced before the previous access ended", line);
    if (label == "Reset ADC FIFO") {
        require(access.offset == board::reg::fifoCommand && access.value == board::reg::fifoReset,
                "the FIFO reset writes 0x40 to 0x00", line);
        require(pass_.baseControl && !pass_.fifoReset,
                "the FIFO reset follows the control word read", line);
        pass_.fifoReset = true;
    } else {
        require(label == "Start one conversion", "unknown write label", line);
        require(pass_.fifoReset && !pass_.depth && pass_.starts < pass_.expected,
                "a conversion start out of place or beyond the expected count", line);
        // The first start has no conversion before it to close.
        if (pass_.starts > 0) {
            closeConversion(line);
        }
        const unsigned adc = pass_.starts / pass_.channelsPerAdc;
        const unsigned channel = pass_.starts % pass_.channelsPerAdc;
        // Works out the expected word from the base control word the pass read, so bits outside
        // the ones changed here must come through as they were read.
        std::uint32_t control = *pass_.baseControl;
        control &= ~0x800u;
        control |= 0x30000u;
        control &= ~0x20u;
        // Clears bits 7-9 for the range code and 12-14 for the channel, because both are ORed in
        // below and old bits would otherwise mix with them.
        control &= ~0x7380u;
        if (!pass_.diff) {
            control |= 0x800u;
        }
        // Differential channels 0-3 go into bits 13-14 and single-ended channels 0-7 into bits
        // 12-14. With a base of 0 and range code 2, channel 3 gives 0x33900 single-ended and
        // 0x36100 differential.
        const std::uint32_t word =
            (channel << (pass_.diff ? 13u : 12u)) | control | (pass_.rangeCode << 7);
        // ADC 0 is started through 0x38 and ADC 1 through 0x3C.
        require(access.offset == 0x38u + 4u * adc && access.value == word,
                "conversion start to the wrong register or with the wrong control word", line);
        ++pass_.starts;
        // The poll state belongs to one conversion; left over from the previous one, it could let
        // this one pass as already polled or already reported.
        pass_.pollsOfStart = 0;
        pass_.lastPollBusy = false;
        pass_.stuckShown = false;
    }
    pass_.pendingWrite = access;
}

// The conversion started last must have been polled, and left either idle or reported.
void LineChecker::closeConversion(std::string_view line) {
    require(pass_.pollsOfStart > 0, "a conversion start without a busy poll", line);
    // stuckShown is set by the busy error line in appendResults, so giving up on a conversion is
    // accepted only once that line was written.
    require(!pass_.lastPollBusy || pass_.stuckShown, "a busy conversion left without an error line",
            line);
}

// Takes the line apart from both ends: the head with the index, the tail with the raw word, and
// what lies between as the voltage. The voltage is then worked out again from the word.
void LineChecker::checkEntryLine(std::string_view line, std::string_view prefix,
                                 std::uint32_t index, std::uint32_t word) const {
    std::string head(prefix);
    head += "entry ";
    head += padLeft(std::to_string(index), 2);
    head += ": ";
    require(startsWith(line, head), "entry line does not start with \"entry %2d: \"", line);
    // The word is padded with blanks, not zeros: 0x1F ends the line as " V " followed by six
    // blanks and "1F".
    const std::string tail = " V " + padLeft(upperHex(word, 1), 8);
    // The size is tested before the tail so that the subtractions here and in the voltage field
    // below can't wrap around, even for a line where head and tail would overlap.
    require(line.size() >= head.size() + 10 + tail.size() &&
                line.substr(line.size() - tail.size()) == tail,
            "entry line does not end with \" V %08x\" of the word read", line);
    std::string_view volts = line.substr(head.size(), line.size() - head.size() - tail.size());
    const std::size_t padding = volts.find_first_not_of(' ');
    // A field wider than 10 is allowed only without padding, as printf does when a number outgrows
    // its width: "-12.3456000" has 11 characters and must start at once.
    require(padding != std::string_view::npos && (volts.size() == 10 || padding == 0),
            "voltage is not right-aligned in 10 places", line);
    volts.remove_prefix(padding);

    const std::uint32_t code = (word >> board::reg::wordRangeShift) & board::reg::wordRangeMask;
    if (code == 6) {
        require(volts == "NAN", "a reserved range code does not show NAN", line);
        return;
    }
    const std::string& separator = common::decimalSeparator();
    const std::size_t point = volts.find(separator);
    // The separator's own length is subtracted, so the decimals are counted rightly even when it
    // is longer than one character.
    require(point != std::string_view::npos && volts.size() - point - separator.size() == 7,
            "voltage does not have exactly 7 decimals", line);
    std::string_view whole = volts.substr(0, point);
    const bool negative = !whole.empty() && whole.front() == '-';
    if (negative) {
        whole.remove_prefix(1);
    }
    const std::string_view decimals = volts.substr(point + separator.size());
    const auto allDigits = [](std::string_view digits) {
        return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    require(allDigits(whole) && allDigits(decimals), "voltage is not fixed notation", line);
    require(whole.size() == 1 || whole.front() != '0', "voltage has leading zeros", line);
    // The largest magnitude a word can stand for is 32768 * 0.00075 = 24.576, so six digits are
    // ample; the limit also keeps std::stol from throwing on a long run of digits.
    require(whole.size() <= 6, "voltage beyond any range", line);
    // Both halves are parsed as integers, so the result doesn't depend on the locale's separator:
    // "1.2345000" becomes 1 + 2345000 / 1e7.
    const double magnitude = static_cast<double>(std::stol(std::string(whole))) +
                             static_cast<double>(std::stol(std::string(decimals))) / 1e7;
    const double shown = negative ? -magnitude : magnitude;
    // The low 16 bits are a signed count, so 0xFFFF stands for -1.
    const auto count = static_cast<std::int16_t>(word & 0xFFFF);
    const double exact = count * factors[code];
    // Rounding to 7 decimals may be off by half a unit of the last place, and the 1e-12 covers
    // floating-point error. Count 1 with code 5 is 0.00001953125; shown as 0.0000195 it is off by
    // about 0.3e-7 and passes.
    require(std::fabs(shown - exact) <= 0.5e-7 + 1e-12,
            "voltage is not the word's count times its range factor, to 7 decimals", line);
    require(!(negative && shown == 0.0), "a voltage that rounds to zero carries a sign", line);
}

// Uses up the word that readTraced stored, and clearing it is what lets noteIn32 accept the next
// read. Beyond-depth entries go on numbering from the depth, not from zero.
void LineChecker::appendVolts(std::string_view line) {
    require(phase_ == Phase::pass && pass_.dataWord.has_value() && !pass_.entryOwed,
            "readings line without a data read just before it", line);
    if (pass_.dataBeyond) {
        checkEntryLine(line, "--- beyond Depth: ", *pass_.depth + pass_.beyond, *pass_.dataWord);
        ++pass_.beyond;
    } else {
        checkEntryLine(line, "", pass_.entries, *pass_.dataWord);
        ++pass_.entries;
        // When the depth is wrong, the same line must also appear in the results. Keeping it here
        // blocks every further trace line, read and the end of the pass until appendResults has
        // seen the copy.
        if (*pass_.depth != pass_.expected) {
            pass_.lastEntry = std::string(line);
            pass_.entryOwed = true;
        }
    }
    pass_.dataWord.reset();
}

void LineChecker::appendResults(std::string_view line) {
    if (phase_ == Phase::startup) {
        constexpr std::string_view limit = "BRAXEL.BRD_GetHighestBoardIndex reported ";
        if (startsWith(line, limit)) {
            // devices_ <= highest_ means that at least one board is missing from the list. With
            // highest index 9 and 4 entries, the line must say that only boards 0 to 3 are listed.
            require(!limitLineShown_ && !revisionLineShown_ && devices_ > 0 && devices_ <= highest_,
                    "list limit line without a list cut short", line);
            require(line == std::string(limit) + std::to_string(highest_) + "; only boards 0 to " +
                                std::to_string(devices_ - 1) + " are listed",
                    "list limit line does not name the highest index and the last listed", line);
            limitLineShown_ = true;
            return;
        }
        constexpr std::string_view prefix = "FPGA Rev code: ";
        require(startsWith(line, prefix) && !revisionLineShown_ && revision_.has_value(),
                "unknown start-up results line", line);
        require(line.substr(prefix.size()) == upperHex(*revision_, 8),
                "revision line is not the value read in 8 upper-case hex digits", line);
        revisionLineShown_ = true;
        return;
    }
    require(phase_ == Phase::pass && pass_.headerTraced, "results line outside a pass", line);
    // The header is asked for only once a pass writes its first results line, because a good pass
    // writes none; endPass checks that afterwards.
    if (!pass_.resultsHeaderShown) {
        require(line == "\r\nPASS: " + std::to_string(passCount_),
                "a pass's first results line is its PASS header", line);
        pass_.resultsHeaderShown = true;
        return;
    }
    require(!pass_.untracedRead && !pass_.pendingWrite, "results line in the middle of an access",
            line);
    // Tested before the known prefixes, since a repeated entry line would otherwise end up as an
    // unknown line.
    if (pass_.entryOwed) {
        require(line == pass_.lastEntry, "a wrong depth's entry line is not repeated in Memo1",
                line);
        pass_.entryOwed = false;
        return;
    }
    constexpr std::string_view depthError = "Error, FIFO has wrong amount of data: ";
    constexpr std::string_view skipping = "...skipping remaining readings (";
    constexpr std::string_view busyError = "Error, ADC # ";
    if (startsWith(line, depthError)) {
        // entries must still be 0, so the error comes ahead of the words it explains.
        require(pass_.depth && *pass_.depth != pass_.expected && !pass_.depthErrorShown &&
                    pass_.entries == 0,
                "depth error line out of place", line);
        require(line == std::string(depthError) + std::to_string(*pass_.depth) +
                            " != " + std::to_string(pass_.expected),
                "depth error line is not \"... D != E\" with the depth read", line);
        pass_.depthErrorShown = true;
    } else if (startsWith(line, skipping)) {
        require(pass_.depth && *pass_.depth > wordsShown && *pass_.depth <= largestBelievedDepth &&
                    pass_.entries == wordsShown && !pass_.skippingShown,
                "skipping line out of place", line);
        require(line == std::string(skipping) + std::to_string(*pass_.depth - wordsShown) + ")",
                "skipping line does not count the words left unread", line);
        pass_.skippingShown = true;
    } else if (startsWith(line, busyError)) {
        require(pass_.starts > 0 && !pass_.depth && pass_.lastPollBusy && !pass_.stuckShown,
                "busy error line without a busy conversion", line);
        const unsigned adc = (pass_.starts - 1) / pass_.channelsPerAdc;
        const unsigned channel = (pass_.starts - 1) % pass_.channelsPerAdc;
        const std::string head = std::string(busyError) + std::to_string(adc) + " channel " +
                                 std::to_string(channel) + " still busy after ";
        // A conversion may be given up by time or by number of polls. The time can't be checked
        // from here, but the polls were counted, so that wording must match the count exactly.
        require(line == head + std::to_string(depth_check::busyTimeout.count()) + " ms" ||
                    (line == head + std::to_string(depth_check::busyPollLimit) + " polls" &&
                     pass_.pollsOfStart == depth_check::busyPollLimit),
                "busy error line does not name the conversion and its limit", line);
        // Lets closeConversion accept the conversion although it is still busy, while stuckLines
        // is kept for the comparison with the outcome in endPass.
        pass_.stuckShown = true;
        ++pass_.stuckLines;
    } else {
        fail("unknown results line", line);
    }
}

// Checks what could not be judged line by line: that nothing is left out. It works out the totals
// from the depth alone, compares them with the counters, and then holds the reported outcome
// against both.
void LineChecker::endPass(const depth_check::PassOutcome& outcome) {
    require(phase_ == Phase::pass && pass_.headerTraced && pass_.depth.has_value(),
            "a pass ended without reading the depth", "");
    require(!pass_.untracedRead && !pass_.pendingWrite && !pass_.dataWord && !pass_.entryOwed,
            "a pass ended in the middle of an access", "");
    const std::uint32_t depth = *pass_.depth;
    const bool believed = depth >= 1 && depth <= largestBelievedDepth;
    // Depth 0 wants no entries and every expected word from beyond the depth; depth 5 of 8 wants 5
    // and 3; depth 40 wants 32 and 0; a depth above 0x80000000 wants none of either.
    const std::uint32_t wantEntries = believed ? std::min(depth, wordsShown) : 0;
    const std::uint32_t wantBeyond = depth < pass_.expected ? pass_.expected - depth : 0;
    const std::string counts =
        "depth " + std::to_string(depth) + ", expected " + std::to_string(pass_.expected) +
        ", entries " + std::to_string(pass_.entries) + ", beyond " + std::to_string(pass_.beyond);
    require(pass_.entries == wantEntries, "depth phase read the wrong number of words", counts);
    require(pass_.beyond == wantBeyond, "beyond-depth phase read the wrong number of words",
            counts);
    require(pass_.depthErrorShown == (depth != pass_.expected), "depth error line missing", counts);
    require(pass_.skippingShown == (believed && depth > wordsShown), "skipping line missing",
            counts);
    require(outcome.pass == passCount_ && outcome.depth == depth &&
                outcome.expected == pass_.expected && outcome.stuckConversions == pass_.stuckLines,
            "the pass outcome disagrees with its lines", counts);
    // Works both ways: a failed pass must have written to the results, and a good pass must have
    // left them untouched.
    require(outcome.failed() == (depth != pass_.expected || pass_.stuckLines > 0) &&
                pass_.resultsHeaderShown == outcome.failed(),
            "a failed pass without results, or results for a good pass", counts);
    // Back to idle, the only phase in which clearVolts accepts the next pass.
    phase_ = Phase::idle;
}

}  // namespace fifo::fuzz
