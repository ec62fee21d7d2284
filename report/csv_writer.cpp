#include "report/csv_writer.h"

#include <algorithm>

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

CsvWriter::CsvWriter(std::ostream& out) : out_(out) {
    buffer_ = "run_id,board,serial,pass,t,ok,depth,expected,stuck,wall_us,kinds\r\n";
}

CsvWriter::~CsvWriter() {
    flush();
}

bool CsvWriter::flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
    out_.flush();
    return static_cast<bool>(out_);
}

void CsvWriter::field(const std::string& text) {
    const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos;
    if (quoted) {
        buffer_ += '"';
    }
    if (formulaLike(text)) {
        buffer_ += '\'';
    }
    if (!quoted) {
        buffer_ += text;
        return;
    }
    for (const char c : text) {
        buffer_ += c;
        if (c == '"') {
            buffer_ += '"';
        }
    }
    buffer_ += '"';
}

void CsvWriter::runStart(const record::RunStartLine& start, std::uint64_t line) {
    runId_ = start.runId.value_or("");
    runLine_ = line;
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
    buffer_ += "\r\n";
    if (buffer_.size() >= flushAt) {
        flush();
    }
}

}  // namespace fifo::report
