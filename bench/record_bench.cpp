// Records: how fast fifo-depth-report reads them, and how big fifo-depth-cli writes
// them when a board is stuck.
// - report_mb_per_s: writes a record of 1,000,000 passes of a two-ADC board (one in
//   1,000 failing, with its results and trace lines) through the run core's own line
//   writer, then times fifo-depth-report on it (MB = 10^6 bytes).
// - record_bytes_per_stuck_pass: the largest pass line (newline included) of
//   `fifo-depth-cli --passes 20 --interval 0 --record` on the simulated board with a
//   conversion stuck in every pass.
// - rack_record_kb_per_s: the record's size over the run's 10 s (KB = 1,000 bytes) of
//   `fifo-depth-cli --boards all --duration 10s --record` on six simulated boards, board 1
//   with a conversion stuck in every pass.
// - limits_pass_cost_ns: what checking a pass's readings against limits adds to a pass
//   of the run core (Run::pass on the in-process two-ADC board model, the 30 us waits
//   excluded, no record): the fastest of 7 rounds of 20,000 passes with a limits file
//   with a row for each of the 16 entries, less the fastest without (ns a pass).
// - record_bytes_per_pass_healthy_zst, record_bytes_per_pass_healthy_noise_zst: what a
//   healthy pass adds to a compressed record (name.jsonl.zst) of `fifo-depth-cli
//   --interval 2`, each pass's line written out alone as at the default interval: the
//   size of a 2,500-pass record less that of a 500-pass one, over 2,000; with the
//   default readings and with the simulated board's noise=0.625 (seeded Gaussian noise
//   of 0.625 mV, 2 counts at +-5 V, on every sample: the spread of the uniform +-3 counts
//   that noise=3 gave before the simulator's noise was in millivolts).
// - record_us_per_pass_zst: the writer's extra CPU for a compressed record: the time to
//   compress and write out 200,000 healthy pass lines (with noise in their low bits), each
//   flushed alone, less the time to write them plain, into a sink that keeps nothing.
// - report_mb_per_s_zst: report_mb_per_s on the same record compressed (each line
//   flushed alone), counted in its uncompressed bytes.
// Prints "name: value unit" lines; exits 1 when a program does not do as expected.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <random>

#include "compress_like_writer.h"
#include "fakes/board_model.h"
#include "fakes/recording_window.h"
#include "limits/limits.h"
#include "run/compressing_sink.h"
#include "run/record_entry.h"
#include "run/record_sink.h"
#include "run/run.h"

namespace {

using namespace fifo;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t passes = 1'000'000;
constexpr std::uint64_t failEvery = 1'000;

int fail(const std::string& what) {
    std::fprintf(stderr, "record_bench: %s\n", what.c_str());
    return 1;
}

record::PassLine passEntry(std::uint64_t pass, record::SystemTime time) {
    depth_check::PassOutcome o;
    o.pass = pass;
    o.expected = 16;
    o.depth = 16;
    o.depthRead = true;
    for (std::uint32_t i = 0; i < 16; ++i) {
        o.words[i] = 0x10000u | ((1000u * (i + 1)) & 0xFFFFu);
    }
    o.wordCount = 16;
    const bool failing = pass % failEvery == 0;
    if (failing) {
        o.depth = 15;
    }
    record::PassLine e = run::passLine(0, time, o, !failing, true);
    e.wallUs = 0;
    if (failing) {
        e.results = {{""},
                     {"PASS: " + std::to_string(pass)},
                     {"Error, FIFO has wrong amount of data: 15 != 16"}};
        e.trace = {{""}, {"PASS: " + std::to_string(pass)}};
        // Distinct lines, as a trace mostly has: none of them collapses into a repeat.
        for (unsigned i = 0; i < 68; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "+30 >> %08X : Read Data from ADC FIFO", 0x103E8 + i);
            e.trace.push_back({line});
        }
    }
    return e;
}

// Runs fifo-depth-cli on the simulated board configured by `sim`, its record into
// `record`. The exit status, or -1.
int runCli(const std::string& sim, const std::string& args, const std::filesystem::path& record) {
    const std::string command = "LD_LIBRARY_PATH='" FIFO_SIM_DIR "' BRAXEL_SIM='" + sim +
                                "' '" FIFO_CLI_PATH "' " + args + " --record '" + record.string() +
                                "' >/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path tempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("record_bench_" + std::to_string(::getpid()) + "_" + name);
}

int stuckPassBytes() {
    const std::filesystem::path path = tempPath("stuck.jsonl");
    const int status = runCli("fault.stuck=always;report=0", "--passes 20 --interval 0", path);
    std::ifstream in(path, std::ios::binary);
    std::size_t largest = 0;
    int stuck = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"type\":\"pass\"") != std::string::npos) {
            largest = std::max(largest, line.size() + 1);
            stuck += line.find("\"stuck\":1") != std::string::npos ? 1 : 0;
        }
    }
    std::filesystem::remove(path);
    if (status != 1 || stuck != 20) {
        return fail("fifo-depth-cli did not record 20 stuck passes (status " +
                    std::to_string(status) + ", " + std::to_string(stuck) + " stuck)");
    }
    std::printf("record_bytes_per_stuck_pass: %zu bytes\n", largest);
    return 0;
}

int rackRecordRate() {
    const std::filesystem::path path = tempPath("rack.jsonl");
    const int status =
        runCli("boards=6;board1.fault.stuck=always;report=0", "--boards all --duration 10s", path);
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path, error);
    std::filesystem::remove(path);
    if (status != 1 || error) {
        return fail("fifo-depth-cli's rack run did not fail board 1 as expected (status " +
                    std::to_string(status) + ")");
    }
    std::printf("rack_record_kb_per_s: %.1f KB/s\n", static_cast<double>(bytes) / 1e3 / 10.0);
    return 0;
}

// What a healthy pass adds to a compressed record of fifo-depth-cli on the simulated
// board configured by `sim`; negative when a run fails.
double compressedPassBytes(const std::string& sim) {
    std::uintmax_t size[2] = {};
    const std::uint64_t runPasses[2] = {500, 2500};
    for (int i = 0; i < 2; ++i) {
        const std::filesystem::path path = tempPath("healthy.jsonl.zst");
        std::filesystem::remove(path);
        const int status =
            runCli(sim, "--passes " + std::to_string(runPasses[i]) + " --interval 2", path);
        std::error_code error;
        size[i] = std::filesystem::file_size(path, error);
        std::filesystem::remove(path);
        if (status != 0 || error) {
            fail("fifo-depth-cli's healthy compressed run failed (status " +
                 std::to_string(status) + ")");
            return -1;
        }
    }
    return static_cast<double>(size[1] - size[0]) /
           static_cast<double>(runPasses[1] - runPasses[0]);
}

int compressedPassSizes() {
    const double plain = compressedPassBytes("report=0");
    const double noise = compressedPassBytes("noise=0.625;report=0");
    if (plain < 0 || noise < 0) {
        return 1;
    }
    std::printf("record_bytes_per_pass_healthy_zst: %.1f bytes\n", plain);
    std::printf("record_bytes_per_pass_healthy_noise_zst: %.1f bytes\n", noise);
    return 0;
}

// Takes the lines and keeps nothing.
class NullSink final : public run::RecordSink {
  public:
    bool write(std::string_view line, std::string&) override {
        bytes += line.size();
        return true;
    }
    bool sync(std::string&) override { return true; }
    bool stillThere(std::string&) override { return true; }
    std::uint64_t bytes = 0;
};

int compressedWriterCpu() {
    constexpr int lineCount = 200'000;
    std::mt19937_64 random(42);
    std::vector<std::string> lines;
    record::SystemTime t = std::chrono::system_clock::now();
    for (int pass = 1; pass <= lineCount; ++pass) {
        t += std::chrono::milliseconds(100);
        depth_check::PassOutcome o;
        o.pass = static_cast<std::uint64_t>(pass);
        o.expected = 16;
        o.depth = 16;
        o.depthRead = true;
        for (std::uint32_t i = 0; i < 16; ++i) {
            // A reading of the channel's level with its low bits noisy, +-3 counts.
            const auto noise = static_cast<std::uint32_t>(random() % 7);
            o.words[i] = 0x10000u | ((1000u * (i + 1) + noise - 3) & 0xFFFFu);
        }
        o.wordCount = 16;
        record::PassLine e = run::passLine(0, t, o, true, true);
        e.wallUs = 1000 + random() % 200;
        lines.push_back(record::recordLine(e));
    }
    std::string error;
    const auto timeWrites = [&](run::RecordSink& sink) {
        const Clock::time_point t0 = Clock::now();
        for (const std::string& line : lines) {
            if (!sink.write(line, error) || !sink.flush(error)) {
                return -1.0;
            }
        }
        sink.end(error);
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    };
    NullSink plain;
    auto compressedInto = std::make_unique<NullSink>();
    NullSink* into = compressedInto.get();
    auto compressed = run::compressingSink(std::move(compressedInto));
    const double plainUs = timeWrites(plain);
    const double compressedUs = timeWrites(*compressed);
    if (plainUs < 0 || compressedUs < 0) {
        return fail("cannot compress: " + error);
    }
    std::printf("record_us_per_pass_zst: %.2f us\n", (compressedUs - plainUs) / lineCount);
    std::fprintf(stderr,
                 "record_bench: %d noisy pass lines, %.1f bytes each plain, %.1f compressed\n",
                 lineCount, static_cast<double>(plain.bytes) / lineCount,
                 static_cast<double>(into->bytes) / lineCount);
    return 0;
}

int reportSpeed();

}  // namespace

namespace {

// Nanoseconds a pass of the run core takes on the board model, the fastest of `rounds`.
double passNanoseconds(const std::optional<limits::Limits>& limits, std::uint64_t& failed) {
    constexpr int rounds = 7;
    constexpr std::uint64_t passesPerRound = 20'000;
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        run::RunInfo info;
        info.program = "record_bench";
        info.boards.push_back({0, "Bench board 0", 0x4230, 2, 0x31507, std::nullopt});
        info.limits = limits;
        run::Run run(info, {}, nullptr);
        test::BoardModel board;
        test::NullWindow window;
        test::NoWaitCounter counter;
        const Clock::time_point start = Clock::now();
        for (std::uint64_t pass = 0; pass < passesPerRound; ++pass) {
            failed += run.pass(0, window, board, counter).failed ? 1 : 0;
        }
        const std::chrono::duration<double, std::nano> took = Clock::now() - start;
        best = std::min(best, took.count() / static_cast<double>(passesPerRound));
    }
    return best;
}

int limitsPassCost() {
    // Entry i of the model reads (i + 1) x 0.3125 V at range code 1: every reading in
    // limits, half of them marginal, so that every comparison is made.
    limits::Limits limits;
    limits.path = "bench.csv";
    for (int entry = 0; entry < 16; ++entry) {
        limits::Row row;
        row.entry = entry;
        const double volts = (entry + 1) * 0.3125;
        row.low = volts - 0.01;
        row.high = volts + 0.01;
        row.marginalLow = entry % 2 == 0 ? volts + 0.001 : volts - 0.001;
        row.marginalHigh = volts + 0.005;
        limits.rows.push_back(row);
    }
    std::uint64_t failed = 0;
    const double without = passNanoseconds(std::nullopt, failed);
    const double with = passNanoseconds(limits, failed);
    if (failed != 0) {
        return fail("the board model failed " + std::to_string(failed) + " passes");
    }
    std::printf("limits_pass_cost_ns: %.0f ns\n", with - without);
    std::fprintf(stderr, "record_bench: a pass takes %.0f ns without limits, %.0f ns with\n",
                 without, with);
    return 0;
}

}  // namespace

int main() {
    if (const int status = limitsPassCost(); status != 0) {
        return status;
    }
    if (const int status = stuckPassBytes(); status != 0) {
        return status;
    }
    if (const int status = rackRecordRate(); status != 0) {
        return status;
    }
    if (const int status = compressedPassSizes(); status != 0) {
        return status;
    }
    if (const int status = compressedWriterCpu(); status != 0) {
        return status;
    }
    return reportSpeed();
}

namespace {

// How long fifo-depth-report takes over `path`, checked against what it holds; -1 when
// it does not read it as written.
double reportSeconds(const std::filesystem::path& path) {
    const std::string output = path.string() + ".out";
    const std::string command =
        std::string(FIFO_REPORT_PATH) + " '" + path.string() + "' >'" + output + "'";
    const Clock::time_point t0 = Clock::now();
    const int status = std::system(command.c_str());
    const Clock::time_point t1 = Clock::now();
    std::ifstream reportOut(output);
    const std::string text{std::istreambuf_iterator<char>(reportOut), {}};
    std::filesystem::remove(output);
    // The report's verdict: failed passes, so exit status 1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1 ||
        text.find("passes: 1000000, failed: 1000 (0.10%)") == std::string::npos) {
        fail("fifo-depth-report did not read " + path.string() + " as written:\n" + text);
        return -1;
    }
    return std::chrono::duration<double>(t1 - t0).count();
}

int reportSpeed() {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("record_bench_" + std::to_string(::getpid()) + ".jsonl");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        record::SystemTime t = std::chrono::system_clock::now();
        record::RunStartLine start;
        start.started = t;
        start.program = "record_bench";
        start.pid = 0;
        start.runId = "";
        start.header = record::RunHeader{};
        start.settings = run::recordSettings({});
        start.boards.push_back({0, "Simulated board 0", 0x4230, 2, 0x31507, std::nullopt});
        out << record::recordLine(start);
        for (std::uint64_t pass = 1; pass <= passes; ++pass) {
            t += std::chrono::milliseconds(100);
            out << record::recordLine(passEntry(pass, t));
        }
        out << record::recordLine(
            record::RunEndLine{t, record::EndReason::passes, passes, passes / failEvery});
        if (!out.flush()) {
            return fail("cannot write " + path.string());
        }
    }
    const auto bytes = std::filesystem::file_size(path);
    const std::filesystem::path compressed = path.string() + ".zst";
    if (!bench::compressLikeTheWriter(path, compressed)) {
        return fail("cannot write " + compressed.string());
    }
    const double plainSeconds = reportSeconds(path);
    const double compressedSeconds = reportSeconds(compressed);
    std::filesystem::remove(path);
    std::filesystem::remove(compressed);
    if (plainSeconds < 0 || compressedSeconds < 0) {
        return 1;
    }
    std::printf("report_mb_per_s: %.1f MB/s\n", static_cast<double>(bytes) / 1e6 / plainSeconds);
    std::printf("report_mb_per_s_zst: %.1f MB/s\n",
                static_cast<double>(bytes) / 1e6 / compressedSeconds);
    std::fprintf(stderr, "record_bench: %.1f MB read in %.3f s, compressed in %.3f s\n",
                 static_cast<double>(bytes) / 1e6, plainSeconds, compressedSeconds);
    return 0;
}

}  // namespace
