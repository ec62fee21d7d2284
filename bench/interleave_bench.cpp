// Figures of the interleaving driver (run/interleaver.h), printed as "name: value unit"
// lines: the simulated boards in-process (sim_core; two ADCs each, 2 us conversions,
// doSleep on, every line formatted and dropped) on the system's counter, every board on
// its own 100 ms schedule, all on this one thread:
//  - 1,024 boards for 10 s: the fewest passes of a board, the late ticks, the share of
//    passes that began within 2 ms of their time, how late the passes were resumed
//    against their deadlines, and the processor time per pass;
//  - 64 boards for 10 s, every odd one with a conversion stuck in every pass (5 ms of
//    polls): the share of the healthy boards' passes that began within 2 ms;
//  - 1,024 boards back to back for 10 s: the processor time per pass when some pass is
//    always due, the driver's and the pass's own work;
//  - the console's rack run (run::runRack) of 1,024 boards, and of 64 boards half of them
//    stuck, at 100 ms for 10 s, every board's pass of a tick due at the tick: the fewest
//    passes, the late ticks, the healthy boards' on-time share, how late passes were
//    resumed, and the processor time per pass.
// A check of what the figures stand on that fails prints the reason and exits 1.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "depth_check/depth_pass.h"
#include "discovery/discovery.h"
#include "fakes/recording_window.h"
#include "fakes/sim_library.h"
#include "run/interleaver.h"
#include "run/rack_run.h"
#include "run/run.h"

namespace fifo::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::chrono::seconds span{10};

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "interleave_bench: %s\n", what.c_str());
        std::exit(1);
    }
}

void print(std::string_view name, double value, std::string_view unit, int decimals) {
    std::printf("%.*s: %.*f %.*s\n", static_cast<int>(name.size()), name.data(), decimals, value,
                static_cast<int>(unit.size()), unit.data());
    std::fflush(stdout);
}

// One board: passes until the run's end, then none; the driver is stopped by the first
// board that ends a pass after the end.
class BenchBoard final : public run::InterleavedBoard {
  public:
    BenchBoard(board::BoardLibrary& library, run::Interleaver& driver, int index, bool twoAdcs,
               Clock::time_point end)
        : library_(library), driver_(driver), end_(end) {
        window_.selected = index;
        window_.twoAdcs = twoAdcs;
    }

    std::optional<depth_check::ResumablePass> nextPass() override {
        return resumablePass(window_, library_, board::systemPerfCounter(), outcome_,
                             depth_check::PassYield::always);
    }
    void passEnded(std::exception_ptr error) override {
        failed += error || outcome_.failed() ? 1 : 0;
        if (Clock::now() >= end_) {
            driver_.stop();
        }
    }

    std::uint64_t failed = 0;

  private:
    test::NullWindow window_;  // every line formatted and dropped
    board::BoardLibrary& library_;
    run::Interleaver& driver_;
    Clock::time_point end_;
    depth_check::PassOutcome outcome_;
};

struct Rack {
    std::uint64_t fewestPasses = 0;
    std::uint64_t passes = 0;
    std::uint64_t late = 0;
    double onTimeShare = 0;  // of the boards counted
    std::uint64_t failed = 0;
    std::uint64_t countedFailed = 0;
    double cpuPerPassUs = 0;
    run::Lateness resumed;
};

// `boards` two-ADC boards with the simulator's `faults` (";key=value" items), for `span`;
// the on-time share
// and the fewest passes count the boards for which `counted` holds.
template <typename Counted>
Rack runRack(int boards, const std::string& faults, Counted counted,
             std::chrono::milliseconds interval = 100ms) {
    std::string config = "boards=" + std::to_string(boards) + ";report=0" + faults;
    for (int k = 1; k < boards; k += 2) {
        config += ";board" + std::to_string(k) + ".id=0x4230";
    }
    test::SimLibrary sim(config, sim::steadyTime());
    check(sim.problem().empty(), sim.problem());

    run::Interleaver driver(board::systemPerfCounter(), {.interval = interval});
    std::vector<std::unique_ptr<BenchBoard>> rack;
    const Clock::time_point end = Clock::now() + span;
    for (int k = 0; k < boards; ++k) {
        depth_check::startRun(sim, k, false);
        const bool twoAdcs = discovery::readIdentification(sim, k).twoAdcs;
        check(twoAdcs, "board " + std::to_string(k) + " was not taken for a two-ADC board");
        driver.add(*rack.emplace_back(std::make_unique<BenchBoard>(sim, driver, k, true, end)));
    }
    const std::clock_t cpu0 = std::clock();
    driver.run();
    const std::clock_t cpu1 = std::clock();

    Rack r;
    r.fewestPasses = ~0ull;
    std::uint64_t onTime = 0;
    std::uint64_t countedPasses = 0;
    for (int k = 0; k < boards; ++k) {
        const run::BoardCadence& c = driver.cadence(static_cast<std::size_t>(k));
        r.passes += c.passes;
        r.late += c.lateTicks;
        r.failed += rack[static_cast<std::size_t>(k)]->failed;
        if (counted(k)) {
            r.fewestPasses = std::min(r.fewestPasses, c.passes);
            onTime += c.onTime;
            countedPasses += c.passes;
            r.countedFailed += rack[static_cast<std::size_t>(k)]->failed;
        }
    }
    check(r.passes > 0 && countedPasses > 0, "no pass ran");
    r.onTimeShare = static_cast<double>(onTime) / static_cast<double>(countedPasses);
    r.cpuPerPassUs =
        static_cast<double>(cpu1 - cpu0) / CLOCKS_PER_SEC * 1e6 / static_cast<double>(r.passes);
    r.resumed = driver.resumeLateness();
    return r;
}

double micros(std::int64_t ticks) {
    return static_cast<double>(ticks) * 1e6 /
           static_cast<double>(board::systemPerfCounter().frequency());
}

// A rack run's front end that shows nothing.
class QuietFrontEnd final : public run::RackFrontEnd {
  public:
    void passDone(std::size_t, const run::PassResult&) override {}
    bool writeOut() override { return true; }
    void progress(run::SteadyClock::time_point) override {}
};

struct RackRun {
    double onTimeShare = 0;  // of the boards counted
    std::uint64_t fewestPasses = 0;
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
    std::uint64_t countedFailed = 0;
    std::uint64_t lateTicks = 0;  // the run's
    double cpuPerPassUs = 0;
    run::Lateness resumed;
};

// The console's rack run (run::runRack, as fifo-depth-cli --boards runs it) of
// `boards` two-ADC boards with the simulator's `faults`, at `interval` for `span`, every
// line formatted and dropped; the on-time share and the fewest passes count the boards
// for which `counted` holds.
template <typename Counted>
RackRun runConsoleRack(int boards, const std::string& faults, std::chrono::milliseconds interval,
                       Counted counted) {
    std::string config = "boards=" + std::to_string(boards) + ";report=0" + faults;
    for (int k = 1; k < boards; k += 2) {
        config += ";board" + std::to_string(k) + ".id=0x4230";
    }
    test::SimLibrary sim(config, sim::steadyTime());
    check(sim.problem().empty(), sim.problem());
    run::RunInfo info;
    info.program = "interleave_bench";
    std::vector<std::unique_ptr<test::NullWindow>> windows;
    std::vector<common::WindowOps*> ops;
    for (int k = 0; k < boards; ++k) {
        depth_check::startRun(sim, k, false);
        check(discovery::readIdentification(sim, k).twoAdcs,
              "board " + std::to_string(k) + " was not taken for a two-ADC board");
        auto& window = windows.emplace_back(std::make_unique<test::NullWindow>());
        window->selected = k;
        ops.push_back(window.get());
        record::BoardInfo board;
        board.index = k;
        board.adcs = 2;
        info.boards.push_back(board);
    }
    run::StopRules rules;
    rules.duration = span;
    run::Run rack(info, rules, nullptr);
    QuietFrontEnd frontEnd;
    run::RackSettings settings;
    settings.interval = interval;
    const std::clock_t cpu0 = std::clock();
    const run::RackOutcome outcome =
        run::runRack(rack, ops, sim, board::systemPerfCounter(), settings, frontEnd);
    const std::clock_t cpu1 = std::clock();
    check(outcome.reason == record::EndReason::duration, "the rack run did not end by its time");

    RackRun r;
    r.fewestPasses = ~0ull;
    std::uint64_t onTime = 0;
    std::uint64_t countedPasses = 0;
    for (int k = 0; k < boards; ++k) {
        const auto slot = static_cast<std::size_t>(k);
        const run::BoardCadence& c = outcome.cadence[slot];
        const record::BoardTally& tally = rack.tallies()[slot];
        r.passes += tally.passes;
        r.failed += tally.failed;
        if (counted(k)) {
            r.fewestPasses = std::min(r.fewestPasses, tally.passes);
            onTime += c.onTime;
            countedPasses += c.passes;
            r.countedFailed += tally.failed;
        }
    }
    check(r.passes > 0 && countedPasses > 0, "no pass ran");
    r.onTimeShare = static_cast<double>(onTime) / static_cast<double>(countedPasses);
    r.lateTicks = rack.ticks().value_or(run::TickCount{}).late;
    r.cpuPerPassUs =
        static_cast<double>(cpu1 - cpu0) / CLOCKS_PER_SEC * 1e6 / static_cast<double>(r.passes);
    r.resumed = outcome.resumeLateness;
    return r;
}

}  // namespace
}  // namespace fifo::bench

int main() {
    using namespace fifo::bench;
    constexpr int rackBoards = 1024;
    std::fprintf(stderr, "interleave_bench: %d boards for %lld s\n", rackBoards,
                 static_cast<long long>(span.count()));
    const Rack full = runRack(rackBoards, "", [](int) { return true; });
    check(full.failed == 0, "a pass on a healthy board failed");
    print("interleave_boards", rackBoards, "boards", 0);
    print("interleave_passes_per_board_min", static_cast<double>(full.fewestPasses), "passes", 0);
    print("interleave_late_ticks", static_cast<double>(full.late), "ticks", 0);
    print("interleave_on_time_share", full.onTimeShare, "", 4);
    print("interleave_resume_late_p50_us", micros(full.resumed.quantileBound(0.5)), "us (at most)",
          1);
    print("interleave_resume_late_p99_us", micros(full.resumed.quantileBound(0.99)), "us (at most)",
          1);
    print("interleave_resume_late_max_us", micros(full.resumed.max()), "us", 1);
    print("interleave_cpu_per_pass_us", full.cpuPerPassUs, "us", 1);

    std::fprintf(stderr, "interleave_bench: 64 boards, every odd one stuck, for %lld s\n",
                 static_cast<long long>(span.count()));
    std::string halfStuckFaults;
    for (int k = 1; k < 64; k += 2) {
        halfStuckFaults += ";board" + std::to_string(k) + ".fault.stuck=always";
    }
    const Rack halfStuck = runRack(64, halfStuckFaults, [](int k) { return k % 2 == 0; });
    check(halfStuck.countedFailed == 0 && halfStuck.failed > 0,
          "a healthy board failed, or no stuck board did");
    print("interleave_on_time_share_half_stuck", halfStuck.onTimeShare, "", 4);
    print("interleave_passes_per_healthy_board_min_half_stuck",
          static_cast<double>(halfStuck.fewestPasses), "passes", 0);

    // The driver's work alone: every board's passes back to back, so that some pass is
    // always due and the thread never waits for one.
    std::fprintf(stderr, "interleave_bench: %d boards back to back for %lld s\n", rackBoards,
                 static_cast<long long>(span.count()));
    const Rack busy = runRack(
        rackBoards, "", [](int) { return true; }, 0ms);
    check(busy.failed == 0, "a pass on a healthy board failed back to back");
    print("interleave_cpu_per_pass_us_back_to_back", busy.cpuPerPassUs, "us", 1);

    // The console's rack run, as fifo-depth-cli --boards runs it: every board's pass of
    // a tick due at the tick.
    std::fprintf(stderr, "interleave_bench: rack run of %d boards for %lld s\n", rackBoards,
                 static_cast<long long>(span.count()));
    const RackRun rack = runConsoleRack(rackBoards, "", 100ms, [](int) { return true; });
    check(rack.failed == 0, "a pass on a healthy board of the rack run failed");
    print("rack_passes_per_board_min", static_cast<double>(rack.fewestPasses), "passes", 0);
    print("rack_late_ticks", static_cast<double>(rack.lateTicks), "ticks", 0);
    print("rack_on_time_share", rack.onTimeShare, "", 4);
    print("rack_resume_late_p50_us", micros(rack.resumed.quantileBound(0.5)), "us (at most)", 1);
    print("rack_resume_late_p99_us", micros(rack.resumed.quantileBound(0.99)), "us (at most)", 1);
    print("rack_resume_late_max_us", micros(rack.resumed.max()), "us", 1);
    print("rack_cpu_per_pass_us", rack.cpuPerPassUs, "us", 1);

    std::fprintf(stderr,
                 "interleave_bench: rack run of 64 boards, every odd one stuck, for %lld s\n",
                 static_cast<long long>(span.count()));
    const RackRun rackStuck =
        runConsoleRack(64, halfStuckFaults, 100ms, [](int k) { return k % 2 == 0; });
    check(rackStuck.countedFailed == 0 && rackStuck.failed > 0,
          "a healthy board of the rack run failed, or no stuck board did");
    print("rack_on_time_share_half_stuck", rackStuck.onTimeShare, "", 4);
    print("rack_passes_per_healthy_board_min_half_stuck",
          static_cast<double>(rackStuck.fewestPasses), "passes", 0);
    print("rack_resume_late_p99_us_half_stuck", micros(rackStuck.resumed.quantileBound(0.99)),
          "us (at most)", 1);
    print("rack_resume_late_max_us_half_stuck", micros(rackStuck.resumed.max()), "us", 1);
    return 0;
}
