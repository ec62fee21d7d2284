/*
 * Turns the run and pass lines of records into CSV rows, and run reports into a CSV of figures per
 * channel entry. In the first, runStart has to come before the passes of its run, since it sets
 * the run ID, the serials and the count of lines already written that pass reads. Rows gather in a
 * buffer, which goes to the stream once it reaches 1 MiB and again at destruction. Text fields of
 * both CSVs go through appendCsvField.
 */
#include "report/csv_writer.h"

#include <algorithm>
#include <charconv>

#include "record/tally.h"
#include "report/run_report.h"

namespace fifo::report {

namespace {

constexpr std::size_t flushAt = 1 << 20;

// A cell a spreadsheet would open as a formula: its text starts with one of these.
bool formulaLike(const std::string& text) {
    return !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                             text[0] == '\t' || text[0] == '\r');
}

}  // namespace

CsvWriter::CsvWriter(std::ostream& out, bool limitsColumns)
    : out_(out), limitsColumns_(limitsColumns) {
    buffer_ = "run_id,board,serial,pass,t,ok,depth,expected,stuck,wall_us,kinds";
    buffer_ += limitsColumns ? ",out_of_limits,marginal\r\n" : "\r\n";
}

CsvWriter::~CsvWriter() {
    // The result is dropped here: a caller that must know whether the rows arrived calls flush
    // itself first.
    flush();
}

bool CsvWriter::flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    out_.flush();
    return static_cast<bool>(out_);
}

void appendCsvField(std::string& out, const std::string& text) {
    const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos;
    if (quoted) {
        out += '"';
    }
    // The apostrophe comes after the opening quote, so that it is part of the cell's text: =a,b
    // becomes "'=a,b".
    if (formulaLike(text)) {
        out += '\'';
    }
    if (!quoted) {
        out += text;
        return;
    }
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

void CsvWriter::field(const std::string& text) {
    appendCsvField(buffer_, text);
}

void CsvWriter::runStart(const record::RunStartLine& start, std::uint64_t line) {
    runId_ = start.runId.value_or("");
    limitsLeftOut_ = limitsLeftOut_ || (start.hasLimits() && !limitsColumns_);
    runLine_ = line;
    // A new ID starts at 0. The pointer stays valid while later runs add entries, because a
    // std::map does not move its elements.
    taken_ = &written_[record::runIdOf(start)];
    takenBefore_ = *taken_;
    serials_.clear();
    for (const record::BoardInfo& board : start.boards) {
        serials_[board.index] = board.serial.value_or("");
    }
}

void CsvWriter::pass(const record::PassLine& pass, std::uint64_t line) {
    // The line's place in its run, from run_start (1): a copy of the run read before
    // gave the rows up to takenBefore_ already.
    const std::uint64_t index = line - runLine_ + 1;
    if (index <= takenBefore_) {
        return;
    }
    *taken_ = std::max(*taken_, index);
    field(runId_);
    buffer_ += ',' + std::to_string(pass.board) + ',';
    // A board that run_start did not list gets an empty serial.
    field(serials_[pass.board]);
    buffer_ += ',' + std::to_string(pass.pass) + ',';
    record::appendUtc(buffer_, pass.time);
    buffer_ += pass.verdict == record::PassVerdict::good     ? ",true,"
               : pass.verdict == record::PassVerdict::failed ? ",false,"
                                                             : ",,";
    buffer_ += pass.depth ? std::to_string(*pass.depth) : "";
    buffer_ += ',' + std::to_string(pass.expected) + ',' + std::to_string(pass.stuck) + ',';
    buffer_ += pass.wallUs ? std::to_string(*pass.wallUs) : "";
    buffer_ += ',';
    if (pass.verdict == record::PassVerdict::failed) {
        buffer_ += record::kindNames(pass.facts());
    }
    if (limitsColumns_) {
        buffer_ += ',';
        buffer_ += pass.outOfLimits ? std::to_string(*pass.outOfLimits) : "";
        buffer_ += ',';
        buffer_ += pass.marginal ? std::to_string(*pass.marginal) : "";
    }
    buffer_ += "\r\n";
    // The size is checked after a whole row, and a failed write still shows in the stream's state
    // at the next flush.
    if (buffer_.size() >= flushAt) {
        flush();
    }
}

}  // namespace fifo::report

namespace fifo::report {

namespace {

void appendNumber(std::string& out, double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminator, so end bounds the text; on an error nothing is appended. It
    // ignores the locale, so the decimal sign is a point.
    out.append(text, error == std::errc{} ? end : text);
}

void appendOptional(std::string& out, const std::optional<double>& value) {
    // The comma comes first and regardless of the value, so that an empty field still holds its
    // column.
    out += ',';
    if (value) {
        appendNumber(out, *value);
    }
}

}  // namespace

std::string entriesCsv(const std::vector<const RunReport*>& runs) {
    std::string out =
        "run_id,board,serial,entry,count,mean,sd,min,max,out_of_limits,marginal,low,high,cpk\r\n";
    for (const RunReport* run : runs) {
        for (const BoardReport& b : run->boards) {
            for (std::size_t i = 0; i < b.entries.size(); ++i) {
                const record::EntryFigures& e = b.entries[i];
                if (e.readings == 0) {
                    continue;
                }
                const limits::Moments& m = e.moments;
                // An entry can have readings of which none is finite: its row stays, with count 0
                // and these fields empty.
                const bool any = m.count > 0;
                appendCsvField(out, run->start.runId.value_or(""));
                out += ',' + std::to_string(b.tally.board.index) + ',';
                appendCsvField(out, b.tally.board.serial.value_or(""));
                out += ',' + std::to_string(i) + ',' + std::to_string(m.count);
                appendOptional(out, any ? std::optional(m.mean) : std::nullopt);
                appendOptional(out, m.sd());
                appendOptional(out, any ? std::optional(m.min) : std::nullopt);
                appendOptional(out, any ? std::optional(m.max) : std::nullopt);
                out += ',' + std::to_string(e.outOfLimits) + ',' + std::to_string(e.marginal);
                appendOptional(out, e.limits ? std::optional(e.limits->low) : std::nullopt);
                appendOptional(out, e.limits ? std::optional(e.limits->high) : std::nullopt);
                appendOptional(out, e.cpk());
                out += "\r\n";
            }
        }
    }
    return out;
}

}  // namespace fifo::report
