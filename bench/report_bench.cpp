// fifo-depth-report on a rack's long record: 6 boards x 100,000 passes (two-ADC and
// one-ADC boards in turn, as the simulator makes them; 1% failing, each failing pass
// with the results and trace lines a real one has; every pass with its wall time),
// written through the run core's own line writer, about 150 MB. Times the text report
// and the report with --html on it, three times each in turn (the machine is shared),
// and takes the medians: the wall times, the processor times (user and system, every
// core), the text report's speed and the page's size; then imports it with --db into
// SQLite, and into PostgreSQL at FIFO_BENCH_POSTGRESQL_URL when set (its "{N}" replaced
// by the trial's number: a new, empty database each). Then the same record compressed
// as the record writer writes it (each line flushed alone): the text report's speed in
// uncompressed bytes (report_mb_per_s_600k_passes_zst) and the import into SQLite
// (db_import_passes_per_s_sqlite_zst). Then the same rack record with limits on every
// entry and readings that vary from pass to pass: the text report's speed, the page's
// size and time with the entries' figures and control charts, and the import into
// SQLite with the entries' figures. Prints one "name: value unit" line per figure;
// exits 1 when a report does not read the record as written.
#include <sys/resource.h>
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
#include <vector>

#include <nlohmann/json.hpp>

#include "compress_like_writer.h"
#include "limits/limits.h"
#include "run/compressing_sink.h"
#include "run/record_entry.h"
#include "run/record_sink.h"

namespace {

using namespace fifo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr int rackBoards = 6;
constexpr std::uint64_t rackPasses = 100'000;  // per board
constexpr std::uint64_t rackFailEvery = 100;
constexpr int trials = 3;

int fail(const std::string& what) {
    std::fprintf(stderr, "report_bench: %s\n", what.c_str());
    return 1;
}

std::string hex8(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// A healthy pass of `channels` conversions on range code 1; with `failing`, one word
// short.
record::PassLine passEntry(int board, std::uint64_t pass, record::SystemTime time,
                           std::uint32_t channels, bool failing) {
    depth_check::PassOutcome o;
    o.pass = pass;
    o.expected = channels;
    o.depth = failing ? channels - 1 : channels;
    o.depthRead = true;
    for (std::uint32_t i = 0; i < channels; ++i) {
        o.words[i] = i < o.depth ? 0x10000u | ((1000u * (i + 1)) & 0xFFFFu) : 0;
    }
    o.wordCount = channels;
    record::PassLine e = run::passLine(board, time, o, !failing, true);
    e.wallUs = 0;
    return e;
}

// The results and trace lines of such a failing pass, as the pass shows them.
void paneLines(const record::PassLine& e, Json& line) {
    const std::uint32_t channels = e.expected;
    const std::string header = "PASS: " + std::to_string(e.pass);
    Json results = {"", header,
                    "Error, FIFO has wrong amount of data: " + std::to_string(channels - 1) +
                        " != " + std::to_string(channels)};
    Json trace = {"", header, "+38 >> 00000000 : Read existing ADC Control Value",
                  "+00 << 00000040 : Reset ADC FIFO"};
    for (std::uint32_t c = 0; c < channels; ++c) {
        const std::uint32_t start = 0x30880u | ((c % 8) << 12);
        trace.push_back((c < 8 ? "+38 << " : "+3C << ") + hex8(start) + " : Start one conversion");
        trace.push_back((c < 8 ? "+38 >> " : "+3C >> ") + hex8(start & ~0x10000u) +
                        (c < 8 ? " : Check Busy ADC # 0" : " : Check Busy ADC # 1"));
    }
    trace.push_back("+28 >> " + hex8(channels - 1) + " : Check ADC FIFO Depth");
    for (std::uint32_t i = 0; i + 1 < channels; ++i) {
        results.push_back("entry " + std::string(i < 10 ? " " : "") + std::to_string(i) +
                          ":  0.3125000 V    " + hex8(e.words[i]).substr(3));
        trace.push_back("+30 >> " + hex8(e.words[i]) + " : Read Data from ADC FIFO");
    }
    trace.push_back("+30 >> 00000000 : Read Data from ADC FIFO - beyond Depth");
    line["results"] = std::move(results);
    line["trace"] = std::move(trace);
}

// The pass's line as the writer writes it, with its wall time. A failing pass's line
// gets its results and trace lines here, so that this stays apart from how the run
// core holds them.
std::string passLine(const record::PassLine& e, std::uint64_t wallUs) {
    std::string line = record::recordLine(e);
    if (e.verdict == record::PassVerdict::good) {
        line.insert(line.size() - 2, ",\"wall_us\":" + std::to_string(wallUs));
        return line;
    }
    Json json = Json::parse(line);
    paneLines(e, json);
    json["wall_us"] = wallUs;
    return json.dump() + "\n";
}

// Limits on every entry of both modes around the words passEntry writes (entry i reads
// 1000 (i + 1) counts of 0.3125 mV), with a marginal band inside.
limits::Limits rackLimits() {
    limits::Limits l{"bench.csv", std::string(64, '0'), {}};
    for (int i = 0; i < 16; ++i) {
        const double nominal = 0.3125 * (i + 1);
        limits::Row row;
        row.entry = i;
        row.low = nominal - 0.01;
        row.high = nominal + 0.01;
        row.marginalLow = nominal - 0.005;
        row.marginalHigh = nominal + 0.005;
        row.nominal = nominal;
        l.rows.push_back(row);
    }
    return l;
}

// A pass of the record with limits: each reading a few counts off its nominal, so that
// the figures and charts vary, and the counts its pass line gives (none out, none
// marginal: within 4 counts of the nominal).
record::PassLine limitsPass(record::PassLine e) {
    const std::size_t read = std::min<std::size_t>(e.words.size(), e.depth.value_or(0));
    for (std::size_t i = 0; i < read; ++i) {
        const int jitter = static_cast<int>((e.pass * 7 + i * 13 + e.board * 3) % 9) - 4;
        e.words[i] = static_cast<std::uint32_t>(static_cast<int>(e.words[i]) + jitter);
    }
    e.outOfLimits = 0;
    e.marginal = 0;
    return e;
}

record::RunStartLine runStart(record::SystemTime t, int boards) {
    record::RunStartLine start;
    start.started = t;
    start.program = "report_bench";
    start.pid = 0;
    start.runId = "";
    start.header = record::RunHeader{};
    start.settings = run::recordSettings({});
    for (int b = 0; b < boards; ++b) {
        start.boards.push_back({b, "Simulated board " + std::to_string(b),
                                b % 2 == 0 ? 0x4230u : 0x4234u, b % 2 == 0 ? 2 : 1, 0x31507u,
                                std::nullopt});
    }
    return start;
}

bool writeRack(const fs::path& path, bool withLimits = false) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    record::SystemTime t = std::chrono::system_clock::now();
    record::RunStartLine start = runStart(t, rackBoards);
    if (withLimits) {
        start.limits = rackLimits();
    }
    out << record::recordLine(start);
    for (std::uint64_t pass = 1; pass <= rackPasses; ++pass) {
        t += std::chrono::milliseconds(100);
        for (int b = 0; b < rackBoards; ++b) {
            const bool failing = (pass + static_cast<std::uint64_t>(b) * 17) % rackFailEvery == 0;
            const std::uint32_t channels = b % 2 == 0 ? 16 : 8;
            record::PassLine e = passEntry(b, pass, t, channels, failing);
            out << passLine(withLimits ? limitsPass(std::move(e)) : e,
                            1100 + (pass * 7 + static_cast<std::uint64_t>(b)) % 90);
        }
    }
    const std::uint64_t passes = rackPasses * rackBoards;
    out << record::recordLine(
        record::RunEndLine{t, record::EndReason::passes, passes, passes / rackFailEvery});
    return static_cast<bool>(out.flush());
}

struct Timed {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system, on every core
    int status = -1;
    std::string out;
};

double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Timed runReport(const std::string& args, const fs::path& output) {
    const std::string command =
        std::string(FIFO_REPORT_PATH) + " " + args + " >'" + output.string() + "'";
    const double cpu0 = childrenCpuSeconds();
    const Clock::time_point t0 = Clock::now();
    const int status = std::system(command.c_str());
    const Clock::time_point t1 = Clock::now();
    std::ifstream in(output);
    Timed timed{std::chrono::duration<double>(t1 - t0).count(),
                childrenCpuSeconds() - cpu0,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                {std::istreambuf_iterator<char>(in), {}}};
    fs::remove(output);
    return timed;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The median wall time of `fifo-depth-report --db URL record` into a new, empty database
// per trial (`url(trial)`), checked against what the record holds; -1 when an import
// does not add it as written.
template <typename Url>
double importSeconds(const fs::path& record, Url&& url) {
    std::vector<double> seconds;
    const std::string added =
        "added 1 run, 6 boards, 600000 passes, 6000 failures; 1 run completed";
    for (int trial = 1; trial <= trials; ++trial) {
        const Timed t = runReport("--db '" + url(trial) + "' '" + record.string() + "'",
                                  record.parent_path() / "out.txt");
        if (t.status != 0 || count(t.out, added) != 2) {
            fail("fifo-depth-report --db did not import the rack record as written:\n" + t.out);
            return -1;
        }
        seconds.push_back(t.seconds);
    }
    return median(seconds);
}

int rack(const fs::path& dir) {
    const fs::path record = dir / "rack.jsonl";
    const fs::path page = dir / "rack.html";
    if (!writeRack(record)) {
        return fail("cannot write " + record.string());
    }
    const double mb = static_cast<double>(fs::file_size(record)) / 1e6;
    std::vector<double> text;
    std::vector<double> html;
    std::vector<double> textCpu;
    std::vector<double> htmlCpu;
    for (int i = 0; i < trials; ++i) {
        const Timed t = runReport("'" + record.string() + "'", dir / "out.txt");
        const Timed h =
            runReport("--html '" + page.string() + "' '" + record.string() + "'", dir / "out.txt");
        if (t.status != 1 || h.status != 1 || count(t.out, "failed: 1000 (1.00%)") != rackBoards ||
            h.out != t.out) {
            return fail("fifo-depth-report did not read the rack record as written:\n" + t.out);
        }
        text.push_back(t.seconds);
        html.push_back(h.seconds);
        textCpu.push_back(t.cpuSeconds);
        htmlCpu.push_back(h.cpuSeconds);
    }
    const auto bytes = fs::file_size(page);
    fs::remove(page);
    const double sqlite = importSeconds(record, [&](int trial) {
        const fs::path db = dir / ("results" + std::to_string(trial) + ".db");
        return "sqlite:" + db.string();
    });
    const char* pgTemplate = std::getenv("FIFO_BENCH_POSTGRESQL_URL");
    const double postgresql = pgTemplate == nullptr ? 0 : importSeconds(record, [&](int trial) {
        std::string url = pgTemplate;
        url.replace(url.find("{N}"), 3, std::to_string(trial));
        return url;
    });
    // The same record compressed as the record writer writes it, each line flushed.
    const fs::path compressed = dir / "rack.jsonl.zst";
    if (!bench::compressLikeTheWriter(record, compressed)) {
        return fail("cannot write " + compressed.string());
    }
    fs::remove(record);
    std::vector<double> textZst;
    for (int i = 0; i < trials; ++i) {
        const Timed t = runReport("'" + compressed.string() + "'", dir / "out.txt");
        if (t.status != 1 || count(t.out, "failed: 1000 (1.00%)") != rackBoards) {
            return fail("fifo-depth-report did not read the compressed rack record:\n" + t.out);
        }
        textZst.push_back(t.seconds);
    }
    const double sqliteZst = importSeconds(compressed, [&](int trial) {
        const fs::path db = dir / ("results-zst" + std::to_string(trial) + ".db");
        return "sqlite:" + db.string();
    });
    fs::remove(compressed);
    if (sqlite < 0 || postgresql < 0 || sqliteZst < 0) {
        return 1;
    }
    std::printf("report_mb_per_s_600k_passes: %.1f MB/s\n", mb / median(text));
    std::printf("text_report_s_600k_passes: %.2f s\n", median(text));
    std::printf("html_report_s_600k_passes: %.2f s\n", median(html));
    std::printf("html_to_text_time_ratio: %.2f\n", median(html) / median(text));
    std::printf("html_bytes_600k_passes: %llu bytes\n", static_cast<unsigned long long>(bytes));
    std::printf("text_report_cpu_s_600k_passes: %.2f s\n", median(textCpu));
    std::printf("html_report_cpu_s_600k_passes: %.2f s\n", median(htmlCpu));
    const double passes = double(rackPasses) * rackBoards;
    std::printf("db_import_passes_per_s_sqlite: %.0f passes/s\n", passes / sqlite);
    std::printf("report_mb_per_s_600k_passes_zst: %.1f MB/s\n", mb / median(textZst));
    std::printf("db_import_passes_per_s_sqlite_zst: %.0f passes/s\n", passes / sqliteZst);
    if (postgresql > 0) {
        std::printf("db_import_passes_per_s_postgresql: %.0f passes/s\n", passes / postgresql);
    } else {
        std::fprintf(stderr, "report_bench: no FIFO_BENCH_POSTGRESQL_URL, no PostgreSQL figure\n");
    }
    std::fprintf(stderr, "report_bench: rack record of %.1f MB\n", mb);
    return 0;
}

// The rack record with limits: the text report (its entries' tables), the page (the
// entries' table and 96 control charts) and the import with the entries' figures.
int rackWithLimits(const fs::path& dir) {
    const fs::path record = dir / "rack_limits.jsonl";
    const fs::path page = dir / "rack_limits.html";
    if (!writeRack(record, true)) {
        return fail("cannot write " + record.string());
    }
    const double mb = static_cast<double>(fs::file_size(record)) / 1e6;
    std::vector<double> text;
    std::vector<double> html;
    for (int i = 0; i < trials; ++i) {
        const Timed t = runReport("'" + record.string() + "'", dir / "out.txt");
        const Timed h =
            runReport("--html '" + page.string() + "' '" + record.string() + "'", dir / "out.txt");
        if (t.status != 1 || h.out != t.out || count(t.out, "    entries (volts") != rackBoards) {
            return fail("fifo-depth-report did not read the rack record with limits:\n" + t.out);
        }
        text.push_back(t.seconds);
        html.push_back(h.seconds);
    }
    const auto bytes = fs::file_size(page);
    const double sqlite = importSeconds(record, [&](int trial) {
        const fs::path db = dir / ("limits" + std::to_string(trial) + ".db");
        return "sqlite:" + db.string();
    });
    fs::remove(page);
    fs::remove(record);
    if (sqlite < 0) {
        return 1;
    }
    std::printf("report_mb_per_s_600k_passes_limits: %.1f MB/s (%.1f MB)\n", mb / median(text), mb);
    std::printf("html_report_s_600k_passes_limits: %.2f s\n", median(html));
    std::printf("html_bytes_600k_passes_limits: %llu bytes\n",
                static_cast<unsigned long long>(bytes));
    std::printf("db_import_passes_per_s_sqlite_limits: %.0f passes/s\n",
                double(rackPasses) * rackBoards / sqlite);
    return 0;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("report_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int status = rack(dir);
    if (status == 0) {
        status = rackWithLimits(dir);
    }
    fs::remove_all(dir);
    return status;
}
