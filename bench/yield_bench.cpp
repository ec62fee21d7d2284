// fifo-depth-report --db --yield over a fleet's database: 10,000 rack runs of 8 boards
// (80,000 tests) of 1,000 units on 20 stations over a week, 2 passes a board, about 1 test
// in 37 with a failed pass. The runs are written as one record and imported with --db;
// then --yield (by station, by serial, by lot and day), --pareto and --history are timed,
// three times each in turn (the machine is shared), and the medians printed, on SQLite
// and, at FIFO_BENCH_POSTGRESQL_URL when set (its "{N}" replaced by "yield"), on
// PostgreSQL. One "name: value unit" line per figure; exits 1 when an answer is not the
// one the generated runs give.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int runs = 10'000;
constexpr int boards = 8;
constexpr int units = 1'000;
constexpr int stations = 20;
constexpr int failEvery = 37;  // tests: the one whose number this divides fails a pass
constexpr int trials = 3;

int fail(const std::string& what) {
    std::fprintf(stderr, "yield_bench: %s\n", what.c_str());
    return 1;
}

// A UTC time `s` seconds after 2026-12-14T00:00:00Z, as records write it.
std::string utc(long long s, int ms = 0) {
    const long long day = s / 86'400;
    char text[40];
    std::snprintf(text, sizeof text, "2026-12-%02lldT%02lld:%02lld:%02lld.%03dZ", 14 + day,
                  s / 3600 % 24, s / 60 % 60, s % 60, ms);
    return text;
}

const std::string words =
    R"(["103E8","107D0","10BB8","10FA0","11388","11770","11B58","11F40","12328","12710",)"
    R"("12AF8","12EE0","132C8","136B0","13A98","13E80"])";

bool writeRecord(const fs::path& path, int& failedTests) {
    std::ofstream out(path, std::ios::binary);
    failedTests = 0;
    for (int r = 0; r < runs; ++r) {
        const long long start = r * 60LL;  // a run a minute: 10,000 minutes, about a week
        char id[48];
        std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012x", r, r);
        std::string boardList;
        std::string first;
        for (int b = 0; b < boards; ++b) {
            char serial[16];
            std::snprintf(serial, sizeof serial, "SN-%04d", (r * boards + b) % units);
            const std::string board = R"({"index":)" + std::to_string(b) +
                                      R"(,"name":"Simulated board","device_id":"4230","adcs":2,)" +
                                      R"("revision":"00031507","serial":")" + serial + "\"}";
            first = b == 0 ? board : first;
            boardList += (b == 0 ? "" : ",") + board;
        }
        out << R"({"type":"run_start","schema":1,"program":"fifo-depth-cli","version":"1.0.0",)"
            << R"("started":")" << utc(start) << R"(","host":"bench","user":"ops",)"
            << R"("library":"/usr/lib/libBRAXEL.so","run_id":")" << id << R"(","header":{)"
            << R"("operator":"op)" << r % 7 << R"(","station":"st)" << r % stations
            << R"(","lot":"L-)" << r / 500 << R"("},"board":)" << first << R"(,"boards":[)"
            << boardList
            << R"(],"settings":{"board":0,"range_code":1,"range":"±5V","differential":false,)"
            << R"("sleep":true,"interval_ms":100}})"
            << "\n";
        int failed = 0;
        for (int pass = 1; pass <= 2; ++pass) {
            for (int b = 0; b < boards; ++b) {
                const bool failing = pass == 2 && (r * boards + b) % failEvery == 0;
                failed += failing ? 1 : 0;
                out << R"({"type":"pass","board":)" << b << R"(,"pass":)" << pass << R"(,"t":")"
                    << utc(start + pass, b) << R"(","depth":)" << (failing ? 15 : 16)
                    << R"(,"expected":16,"ok":)" << (failing ? "false" : "true")
                    << R"(,"stuck":0,"wall_us":1100,"words":)" << words << "}\n";
            }
        }
        failedTests += failed;
        out << R"({"type":"run_end","ended":")" << utc(start + 3)
            << R"(","reason":"passes","passes":)" << 2 * boards << R"(,"failed":)" << failed
            << "}\n";
    }
    return static_cast<bool>(out);
}

struct Timed {
    int status = -1;
    double seconds = 0;
    std::string out;
};

Timed runReport(const std::string& args, const fs::path& output) {
    const std::string command =
        std::string(FIFO_REPORT_PATH) + " " + args + " > '" + output.string() + "' 2>&1";
    const auto from = Clock::now();
    const int status = std::system(command.c_str());
    Timed t;
    t.seconds = std::chrono::duration<double>(Clock::now() - from).count();
    t.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(output, std::ios::binary);
    t.out.assign(std::istreambuf_iterator<char>(in), {});
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Query {
    const char* name;
    std::string args;
    std::string expect;  // a line the answer holds
};

// Imports the record into `url`, then times each query; false when one fails.
bool measure(const std::string& backend, const std::string& url, const fs::path& record,
             const fs::path& dir, int failedTests) {
    const Timed import = runReport("--db '" + url + "' '" + record.string() + "'", dir / "o.txt");
    if (import.status != 0 ||
        import.out.find("added 10000 runs, 80000 boards") == std::string::npos) {
        fail(backend + ": the import did not add the runs:\n" + import.out);
        return false;
    }
    std::printf("yield_import_s_%s_10k_runs: %.1f s\n", backend.c_str(), import.seconds);
    // Every unit is tested 80 times; the failing tests fail a pass each.
    const std::string failed = std::to_string(failedTests);
    const Query queries[] = {
        {"yield_by_station", "--yield", "st0  "},
        {"yield_by_serial", "--yield --by serial", "SN-0999 "},
        {"yield_by_lot_day", "--yield --by lot,day", "L-19 "},
        {"yield_last_week_csv",
         "--yield --since 2026-12-14 --until 2026-12-21 --csv '" + (dir / "y.csv").string() + "'",
         "st19 "},
        {"pareto_by_kind", "--pareto",
         "depth too low  " + std::string(8 - failed.size(), ' ') + failed},
        {"history_one_unit", "--history SN-0042", "SN-0042"},
    };
    for (const Query& q : queries) {
        std::vector<double> seconds;
        for (int i = 0; i < trials; ++i) {
            const Timed t = runReport("--db '" + url + "' " + q.args, dir / "o.txt");
            if (t.status != 0 || t.out.find(q.expect) == std::string::npos) {
                fail(backend + ": " + q.args + " did not answer as the runs say (" + q.expect +
                     "):\n" + t.out.substr(0, 2000));
                return false;
            }
            seconds.push_back(t.seconds);
        }
        std::printf("%s_s_%s_10k_runs: %.3f s\n", q.name, backend.c_str(), median(seconds));
    }
    return true;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("yield_bench_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path record = dir / "fleet.jsonl";
    int failedTests = 0;
    if (!writeRecord(record, failedTests)) {
        return fail("cannot write " + record.string());
    }
    std::fprintf(stderr,
                 "yield_bench: %d runs x %d boards, %d units, %d tests with a failed "
                 "pass, a record of %.1f MB\n",
                 runs, boards, units, failedTests,
                 static_cast<double>(fs::file_size(record)) / 1e6);
    bool ok = measure("sqlite", "sqlite:" + (dir / "fleet.db").string(), record, dir, failedTests);
    const char* pgTemplate = std::getenv("FIFO_BENCH_POSTGRESQL_URL");
    if (ok && pgTemplate != nullptr) {
        std::string url = pgTemplate;
        url.replace(url.find("{N}"), 3, "yield");
        ok = measure("postgresql", url, record, dir, failedTests);
    } else if (pgTemplate == nullptr) {
        std::fprintf(stderr, "yield_bench: no FIFO_BENCH_POSTGRESQL_URL, no PostgreSQL figure\n");
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
