/*
 * Gathers what the page needs of each run while records are read, and writes the page from it
 * afterwards. runStart opens a RunCharts and pass adds to the latest one, so a run's start must
 * come before its passes. Within the run, a pass goes to the column for its time and there to its
 * board's slot; the merge functions join two such columns into one. Failing passes are also kept
 * in full, up to a limit at each end of the run.
 */
#include "report/html_report.h"

#include <algorithm>

#include "common/data_word.h"
#include "common/output_file.h"
#include "record/tally.h"
#include "record/version.h"
#include "report/html_parts.h"
#include "report/text_report.h"

namespace fifo::report {

namespace {

// Repeats collapsed, also in records written before the writer collapsed them: a
// stuck conversion's poll line stands once with its count, not 12,000 times.
std::vector<record::PaneLine> collapsed(const std::vector<record::PaneLine>& lines) {
    std::vector<record::PaneLine> out;
    for (const record::PaneLine& line : lines) {
        // Only neighbours with equal text join, so the order stays: A, A, B, A becomes A twice, B,
        // A. Repeats are summed, as a line may already carry a count.
        if (!out.empty() && out.back().text == line.text) {
            out.back().repeat += line.repeat;
        } else {
            out.push_back(line);
        }
    }
    return out;
}

void addReadings(BoardColumn& column, const record::PassLine& pass) {
    // The channel entries: the words read within the depth, up to the count expected.
    const std::size_t entries = std::min<std::size_t>(wordsWithinDepth(pass), pass.expected);
    // Passes can differ in entries, so the column grows to the longest and never shrinks.
    if (column.volts.size() < entries) {
        column.volts.resize(entries);
    }
    for (std::size_t e = 0; e < entries; ++e) {
        const std::uint32_t w = pass.words[e];
        const unsigned code = common::word::rangeCode(w);
        // A word with the reserved range code gives no volts; an entry with no other reading keeps
        // an empty Span.
        if (code != common::word::reservedRange) {
            column.volts[e].add(
                static_cast<float>(common::word::count(w) * common::voltsPerCount[code]));
        }
    }
}

}  // namespace

void BoardColumn::merge(BoardColumn&& o) {
    // 0 means no completed pass and must not win as the lowest: 0 and 40 give 40, 40 and 12 give
    // 12.
    if (o.firstPass != 0 && (firstPass == 0 || o.firstPass < firstPass)) {
        firstPass = o.firstPass;
    }
    passes += o.passes;
    failed += o.failed;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        kinds[k] += o.kinds[k];
    }
    wallUs.insert(wallUs.end(), o.wallUs.begin(), o.wallUs.end());
    // Added spans start empty, with infinite bounds that leave the merged values unchanged.
    if (volts.size() < o.volts.size()) {
        volts.resize(o.volts.size());
    }
    for (std::size_t e = 0; e < o.volts.size(); ++e) {
        volts[e].merge(o.volts[e]);
    }
    if (entries.size() < o.entries.size()) {
        entries.resize(o.entries.size());
    }
    for (std::size_t e = 0; e < o.entries.size(); ++e) {
        entries[e].merge(o.entries[e]);
    }
}

void RunColumn::merge(RunColumn&& o) {
    for (std::size_t b = 0; b < boards.size() && b < o.boards.size(); ++b) {
        boards[b].merge(std::move(o.boards[b]));
    }
}

// Each column starts from one holding a BoardColumn per board, so pass can index it by slot.
RunCharts::RunCharts(const record::RunStartLine& start)
    : columns(start.started, chartColumns,
              RunColumn{std::vector<BoardColumn>(start.boards.size())}) {
    for (const record::BoardInfo& board : start.boards) {
        boardIndexes.push_back(board.index);
    }
}

// The slot is the position in run_start's order; a board not listed there gets 0, the first
// board's slot.
std::size_t RunCharts::slot(std::int64_t board) const {
    const auto it = std::find(boardIndexes.begin(), boardIndexes.end(), board);
    return it == boardIndexes.end() ? 0 : static_cast<std::size_t>(it - boardIndexes.begin());
}

HtmlReport::HtmlReport() = default;
HtmlReport::~HtmlReport() = default;

void HtmlReport::beginFile(const std::string& file) {
    files_.push_back(file);
    // Marks where this file's runs begin, so that abandonFile can cut back to here.
    fileFirstRun_ = runs_.size();
}

void HtmlReport::abandonFile() {
    runs_.resize(fileFirstRun_);
}

void HtmlReport::runStart(const record::RunStartLine& start, std::uint64_t line) {
    runs_.push_back(std::make_unique<RunCharts>(start));
    runs_.back()->file = files_.empty() ? std::string() : files_.back();
    runs_.back()->line = line;
    runs_.back()->limits = start.hasLimits();
}

const RunCharts* HtmlReport::chartsOf(const RunReport& run) const {
    // From the last: a file read twice while its writer appended is fuller the second time.
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it) {
        if ((*it)->file == run.file && (*it)->line == run.line) {
            return it->get();
        }
    }
    return nullptr;
}

void HtmlReport::pass(const record::PassLine& pass, std::uint64_t) {
    if (pass.verdict == record::PassVerdict::notCompleted) {
        return;
    }
    RunCharts& run = *runs_.back();
    BoardColumn& column = run.columns.at(pass.time).boards[run.slot(pass.board)];
    if (column.firstPass == 0 || pass.pass < column.firstPass) {
        column.firstPass = pass.pass;
    }
    ++column.passes;
    if (pass.wallUs) {
        // Capped before narrowing: 4,294,967,296 would otherwise wrap to 0.
        column.wallUs.push_back(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(*pass.wallUs, std::numeric_limits<std::uint32_t>::max())));
    }
    addReadings(column, pass);
    if (run.limits) {
        addEntryReadings(column, pass);
    }
    if (pass.verdict != record::PassVerdict::failed) {
        return;
    }
    ++column.failed;
    const record::PassFacts facts = pass.facts();
    for (std::size_t k = 0; k < record::failureKinds; ++k) {
        // A pass can show several kinds, so their counts may add up to more than `failed`.
        column.kinds[k] += record::showsKind(facts, static_cast<record::FailureKind>(k)) ? 1 : 0;
    }
    ++run.failing;
    ShownPass shown{pass.board,
                    pass.pass,
                    pass.time,
                    record::failureText(facts),
                    record::kindNames(facts),
                    collapsed(pass.results),
                    collapsed(pass.trace)};
    // With 450 failing passes, 1 to 200 stay here, 251 to 450 end up in lastFailing, and the 50
    // between are only counted.
    if (run.firstFailing.size() < shownFailing) {
        run.firstFailing.push_back(std::move(shown));
        return;
    }
    run.lastFailing.push_back(std::move(shown));
    if (run.lastFailing.size() > shownFailing) {
        run.lastFailing.pop_front();
    }
}

bool HtmlReport::write(const std::filesystem::path& path, const std::string& name,
                       const std::vector<const RunReport*>& runs, int status,
                       std::string& error) const {
    const std::string text = page(runs, status);
    const std::unique_ptr<common::OutputFile> out = common::openOutputFile(path, name, error);
    // Stops at the first step that fails; a failed close also makes the result false.
    return out && out->write(text, error) && out->close(error);
}

}  // namespace fifo::report
