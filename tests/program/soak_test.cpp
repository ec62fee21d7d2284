// Soak: the built fifo-depth-cli runs back to back (--interval 0) on the built simulated
// board with seeded faults. Every pass the simulator made faulty (its summary line on
// standard error) must be reported failed, no other pass may be, and the process's
// memory must stay flat: the peak of the whole run no higher than that of a third of it.
//
// FIFO_SOAK_PASSES sets the passes of the memory row (default 3000); scripts/soak runs
// the long version.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace fifo::test {
namespace {

constexpr std::uint64_t defaultSoakPasses = 3000;
// Growth of the peak resident set allowed between a run of a third of the passes and
// the whole run. A leak of 512 bytes a pass exceeds it within 2,000 extra passes.
constexpr long rssSlackKiB = 1024;

struct SoakCase {
    const char* name;
    std::vector<std::string> args;  // besides --interval 0 --passes N
    std::string sim;                // BRAXEL_SIM
    std::uint64_t passes;           // 0: FIFO_SOAK_PASSES or defaultSoakPasses
    bool checkMemory;
    std::optional<std::uint64_t> expectFailed;  // when the faulty passes are known ahead
};

std::uint64_t soakPasses() {
    const char* text = std::getenv("FIFO_SOAK_PASSES");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : defaultSoakPasses;
}

// "Summary: N passes run, M failed", the last line of standard output.
bool parseSummary(const std::string& out, std::uint64_t& run, std::uint64_t& failed) {
    static const std::regex summary(R"(Summary: (\d+) passes run, (\d+) failed\n$)");
    std::smatch m;
    if (!std::regex_search(out, m, summary)) {
        return false;
    }
    run = std::stoull(m[1]);
    failed = std::stoull(m[2]);
    return true;
}

// The simulator's "BRAXEL_SIM: passes=P faulted_passes=F lost=N ..." line as key -> value.
std::map<std::string, std::uint64_t> parseSimSummary(const std::string& err) {
    std::map<std::string, std::uint64_t> values;
    const auto at = err.find("BRAXEL_SIM: passes=");
    if (at == std::string::npos) {
        return values;
    }
    std::istringstream line(err.substr(at + 12, err.find('\n', at) - at - 12));
    std::string item;
    while (line >> item) {
        const auto eq = item.find('=');
        if (eq != std::string::npos) {
            values[item.substr(0, eq)] = std::stoull(item.substr(eq + 1));
        }
    }
    return values;
}

std::uint64_t countPassHeaders(const std::string& out) {
    std::uint64_t count = 0;
    for (std::size_t at = out.find("\nPASS: "); at != std::string::npos;
         at = out.find("\nPASS: ", at + 1)) {
        ++count;
    }
    return count + (out.rfind("PASS: ", 0) == 0 ? 1 : 0);
}

class SoakTest : public ::testing::TestWithParam<SoakCase> {};

struct SoakRun {
    ChildResult result;
    std::vector<long> rss;  // VmRSS samples, KiB
};

SoakRun runSoak(const SoakCase& c, std::uint64_t passes) {
    ChildOptions options;
    options.args = {FIFO_CLI_PATH, "--interval", "0", "--passes", std::to_string(passes)};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    // Under AddressSanitizer, freed blocks wait in a quarantine that would look like
    // growth; a small one keeps the resident set a measure of what the program holds.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env = {
        "LD_LIBRARY_PATH=" FIFO_SIM_DIR, "LC_ALL=C", "BRAXEL_SIM=" + c.sim,
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=1"};
    options.timeLimit = std::chrono::seconds(60 + passes / 20);
    SoakRun run;
    options.sample = [&](int pid) {
        if (const long kib = residentKiB(pid); kib > 0) {
            run.rss.push_back(kib);
        }
    };
    run.result = runChild(options);
    return run;
}

TEST_P(SoakTest, EveryFaultyPassAndNoOtherIsReportedFailed) {
    const SoakCase& c = GetParam();
    const std::uint64_t passes = c.passes != 0 ? c.passes : soakPasses();
    ASSERT_GT(passes, 0u) << c.name;

    const SoakRun run = runSoak(c, passes);
    const ChildResult& result = run.result;
    ASSERT_FALSE(result.hung) << c.name << ": fifo-depth-cli did not finish " << passes
                              << " passes in time";
    std::uint64_t passesRun = 0;
    std::uint64_t failed = 0;
    ASSERT_TRUE(parseSummary(result.out, passesRun, failed))
        << c.name << ": no summary line; stderr: " << result.err;
    const auto sim = parseSimSummary(result.err);
    ASSERT_TRUE(sim.count("faulted_passes") == 1 && sim.count("passes") == 1)
        << c.name << ": no simulator summary on stderr: " << result.err;

    EXPECT_EQ(passesRun, passes) << c.name;
    EXPECT_EQ(sim.at("passes"), passes) << c.name << ": one FIFO reset per pass";
    EXPECT_EQ(failed, sim.at("faulted_passes"))
        << c.name << ": passes reported failed vs. passes the simulator made faulty; "
        << result.err;
    EXPECT_EQ(countPassHeaders(result.out), failed)
        << c.name << ": one PASS report in the results per failed pass";
    EXPECT_EQ(result.exitStatus, failed > 0 ? 1 : 0) << c.name;
    if (c.expectFailed) {
        EXPECT_EQ(failed, *c.expectFailed) << c.name;
    } else {
        EXPECT_GT(sim.at("faulted_passes"), 0u) << c.name << ": the faults never struck";
    }

    std::cout << "[ figures  ] " << c.name << ": passes=" << passesRun << " failed=" << failed
              << " simulator: " << result.err.substr(result.err.find("BRAXEL_SIM: "))
              << "[ figures  ] " << c.name << ": " << result.elapsed.count() << " s, peak RSS "
              << result.maxRssKiB << " KiB";
    if (!run.rss.empty()) {
        const std::size_t warm = run.rss.size() / 4;
        std::cout << ", VmRSS after the first quarter " << run.rss[warm] << " KiB, highest "
                  << *std::max_element(run.rss.begin() + static_cast<std::ptrdiff_t>(warm),
                                       run.rss.end())
                  << " KiB, last " << run.rss.back() << " KiB (" << run.rss.size() << " samples)";
    }
    std::cout << '\n';

    if (c.checkMemory) {
        // Flat memory: a run of a third of the passes, which has met every fault kind and
        // code path already, peaks as high as the whole run. Comparing peaks rather than
        // samples within one run keeps pages that a rare path touches late (sanitizer
        // fake stacks) from passing for growth.
        const std::uint64_t shortPasses = passes / 3;
        const SoakRun warmUp = runSoak(c, shortPasses);
        ASSERT_TRUE(!warmUp.result.hung &&
                    (warmUp.result.exitStatus == 0 || warmUp.result.exitStatus == 1))
            << c.name << ": the short run did not end normally: " << warmUp.result.err;
        std::cout << "[ figures  ] " << c.name << ": peak RSS after " << shortPasses << " passes "
                  << warmUp.result.maxRssKiB << " KiB, after " << passes << " passes "
                  << result.maxRssKiB << " KiB\n";
        EXPECT_LE(result.maxRssKiB - warmUp.result.maxRssKiB, rssSlackKiB)
            << c.name << ": memory grew from a peak of " << warmUp.result.maxRssKiB << " KiB after "
            << shortPasses << " passes to " << result.maxRssKiB << " KiB after " << passes;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SoakTest,
    ::testing::Values(
        // Every kind at once on the two-ADC board 0, single-ended: 16 words a pass.
        SoakCase{"AllFaultKindsTwoAdcsMemoryFlat",
                 {},
                 "seed=11;fault.lost=0.01;fault.dup=0.01;fault.depth_off=0.005;"
                 "fault.depth_off.n=-3;fault.garbage=0.003;fault.garbage.value=random;"
                 "fault.stale=0.004;fault.stale.n=2;fault.rotate=0.01;fault.stuck=0.002;"
                 "fault.slow=@50",
                 0,
                 true,
                 std::nullopt},
        // A one-ADC board whose FIFO holds just the 4 differential words: duplicated
        // and stale words are swallowed by the full FIFO, only the lost ones show.
        SoakCase{"OneAdcDifferentialFullFifo",
                 {"--differential"},
                 "seed=5;board0.id=0x4234;board0.fifo_capacity=4;fault.dup=0.05;"
                 "fault.lost=0.02;fault.stale=0.02",
                 1000,
                 false,
                 std::nullopt},
        // Known passes: three depths off by -1, one garbage depth with the top bit set
        // (no word read for it), and a rotation that changes nothing.
        SoakCase{"FaultsAtKnownPasses",
                 {},
                 "fault.depth_off=@3,5,8;fault.depth_off.n=-1;fault.garbage=@10;"
                 "fault.garbage.value=top;fault.rotate=@4",
                 20,
                 false,
                 4}),
    [](const ::testing::TestParamInfo<SoakCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fifo::test
