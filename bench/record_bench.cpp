// fifo-depth-report's reading speed: writes a record of 1,000,000 passes of a
// two-ADC board (one in 1,000 failing, with its results and trace lines) through the
// run core's own line writer, then times fifo-depth-report on it. Prints
// "report_mb_per_s: V MB/s" (MB = 10^6 bytes); exits 1 when the report does not read
// the record as written.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "run/record_entry.h"

namespace {

using namespace fifo;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t passes = 1'000'000;
constexpr std::uint64_t failEvery = 1'000;

int fail(const std::string& what) {
    std::fprintf(stderr, "record_bench: %s\n", what.c_str());
    return 1;
}

run::PassEntry passEntry(std::uint64_t pass, record::SystemTime time) {
    run::PassEntry e;
    e.time = time;
    e.outcome.pass = pass;
    e.outcome.expected = 16;
    e.outcome.depth = 16;
    e.outcome.depthRead = true;
    for (std::uint32_t i = 0; i < 16; ++i) {
        e.outcome.words[i] = 0x10000u | ((1000u * (i + 1)) & 0xFFFFu);
    }
    e.outcome.wordCount = 16;
    if (pass % failEvery == 0) {
        e.ok = false;
        e.outcome.depth = 15;
        e.outcome.wordCount = 16;
        e.results = {"", "PASS: " + std::to_string(pass),
                     "Error, FIFO has wrong amount of data: 15 != 16"};
        e.trace = {"", "PASS: " + std::to_string(pass)};
        for (int i = 0; i < 68; ++i) {
            e.trace.push_back("+30 >> 000103E8 : Read Data from ADC FIFO");
        }
    }
    return e;
}

}  // namespace

int main() {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("record_bench_" + std::to_string(::getpid()) + ".jsonl");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        record::SystemTime t = std::chrono::system_clock::now();
        run::RunStartEntry start;
        start.started = t;
        start.program = "record_bench";
        start.boards.push_back({0, "Simulated board 0", 0x4230, 2, 0x31507, std::nullopt});
        out << run::recordLine(start);
        for (std::uint64_t pass = 1; pass <= passes; ++pass) {
            t += std::chrono::milliseconds(100);
            out << run::recordLine(passEntry(pass, t));
        }
        out << run::recordLine(
            run::RunEndEntry{t, record::EndReason::passes, passes, passes / failEvery});
        if (!out.flush()) {
            return fail("cannot write " + path.string());
        }
    }
    const auto bytes = std::filesystem::file_size(path);
    const std::string output = path.string() + ".out";
    const std::string command =
        std::string(FIFO_REPORT_PATH) + " '" + path.string() + "' >'" + output + "'";

    const Clock::time_point t0 = Clock::now();
    const int status = std::system(command.c_str());
    const Clock::time_point t1 = Clock::now();

    std::ifstream reportOut(output);
    const std::string text{std::istreambuf_iterator<char>(reportOut), {}};
    std::filesystem::remove(path);
    std::filesystem::remove(output);
    // The report's verdict: failed passes, so exit status 1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1 ||
        text.find("passes: 1000000, failed: 1000 (0.10%)") == std::string::npos) {
        return fail("fifo-depth-report did not read the record as written:\n" + text);
    }
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    std::printf("report_mb_per_s: %.1f MB/s\n", static_cast<double>(bytes) / 1e6 / seconds);
    std::fprintf(stderr, "record_bench: %.1f MB read in %.3f s\n", static_cast<double>(bytes) / 1e6,
                 seconds);
    return 0;
}
