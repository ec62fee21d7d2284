#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "record/record_reader.h"
#include "report/run_report.h"

namespace fifo::report {

struct RunCharts;

// The report as one self-contained HTML page: the header and a verdict banner, the
// per-board table, and per board a failure timeline, the pass wall time and the volts
// per channel entry as charts of inline SVG, each with its numbers in a table, then the
// failing passes with their results and trace lines. It references nothing outside
// itself and needs no script. Long runs stay light: the charts have at most about
// 1,000 columns, and of the failing passes the first and last `shownFailing` are shown
// in full, the rest counted.
class HtmlReport : public record::RecordVisitor {
  public:
    static constexpr std::size_t shownFailing = 200;

    HtmlReport();
    ~HtmlReport() override;
    HtmlReport(const HtmlReport&) = delete;
    HtmlReport& operator=(const HtmlReport&) = delete;

    // The lines that follow are a file's. A file that then proves no record is
    // abandoned: its runs are left out again.
    void beginFile(const std::string& file);
    void abandonFile();

    void runStart(const record::RunStartLine& start, std::uint64_t line) override;
    void pass(const record::PassLine& pass, std::uint64_t line) override;

    // Writes the page of `runs` (the collector's reports of runs read here, each found by
    // its file and run_start line; a run read but not in `runs` is left out) with the report's exit
    // status in its banner to `path`, which messages call `name`; false with `error` naming the
    // file and the reason when it cannot be written.
    bool write(const std::filesystem::path& path, const std::string& name,
               const std::vector<const RunReport*>& runs, int status, std::string& error) const;
    // The page itself.
    std::string page(const std::vector<const RunReport*>& runs, int status) const;

  private:
    // The charts gathered for `run`, by its file and run_start line; null when none.
    const RunCharts* chartsOf(const RunReport& run) const;

    std::vector<std::unique_ptr<RunCharts>> runs_;
    std::vector<std::string> files_;
    std::size_t fileFirstRun_ = 0;
};

}  // namespace fifo::report
