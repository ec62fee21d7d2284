#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Settings of the simulated board, read from the environment variable BRAXEL_SIM:
// items `key=value` separated by ';' (docs/simulator.md lists every key).
namespace fifo::sim {

// The faults that can be armed for a pass, in the order in which a pass draws them
// from the generator (so the order is part of reproducibility).
enum class FaultKind : std::size_t {
    lost,      // one conversion's word never reaches the FIFO
    dup,       // one conversion's word is pushed twice
    depthOff,  // the depth register reads the true depth + n
    garbage,   // the depth register reads a garbage value
    stale,     // n old words survive the FIFO reset that opens the pass
    rotate,    // the first `by` words of the pass land behind the others
    stuck,     // one conversion stays busy and pushes no word
    late,      // one conversion stays busy `us` microseconds longer
    slow,      // the first register read of the pass takes `ms` milliseconds
    offset,    // every reading of the pass is shifted by `mv` millivolts
    count,     // not a kind: the number of kinds above
};

constexpr std::size_t index(FaultKind kind) {
    return static_cast<std::size_t>(kind);
}

constexpr std::size_t faultKindCount = index(FaultKind::count);

// The key of each kind after "fault.", indexed by FaultKind. The key table's entries
// of a kind, the summary line and the counts of injected faults all take the kind's
// name from here.
constexpr std::array<std::string_view, faultKindCount> faultKeys = {
    "lost", "dup", "depth_off", "garbage", "stale", "rotate", "stuck", "late", "slow", "offset",
};

// A kind added to FaultKind without its key here leaves an empty key: the build fails.
constexpr bool everyKindNamedOnce() {
    for (std::size_t i = 0; i < faultKindCount; ++i) {
        if (faultKeys[i].empty()) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (faultKeys[j] == faultKeys[i]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(everyKindNamedOnce(), "every FaultKind has a key of its own in faultKeys");

// When a fault is armed, decided at the FIFO reset that opens a pass.
struct Trigger {
    enum class Mode { never, probability, passes, always };
    Mode mode = Mode::never;
    double probability = 0.0;           // Mode::probability: chance per pass, 0..1
    std::vector<std::uint64_t> passes;  // Mode::passes: pass numbers (from 1)
};

// What the depth register reads in a pass with the garbage fault.
enum class GarbageKind {
    allOnes,  // 0xFFFFFFFF
    topBit,   // 0x80000000 with random lower bits
    random,   // any random 32-bit value, drawn once per pass
    fixed,    // a configured value
};

// One board's fault settings: triggers plus the parameters of each kind.
struct FaultSettings {
    std::array<Trigger, faultKindCount> triggers;
    // Index of the affected conversion within its pass (0 = the pass's first start).
    // Unset: drawn per armed pass from 0 to the board's conversions per pass - 1.
    std::optional<std::uint32_t> lostAt, dupAt, stuckAt, lateAt;
    std::int64_t depthOffBy = 1;  // added to the true depth (32-bit wrap-around)
    GarbageKind garbage = GarbageKind::allOnes;
    std::uint32_t garbageValue = 0;  // GarbageKind::fixed
    std::uint32_t staleWords = 1;    // most recently pushed words kept by the reset
    std::uint32_t rotateBy = 1;
    std::chrono::microseconds lateBy{1000};
    std::chrono::milliseconds slowBy{150};
    std::int64_t offsetMillivolts = 100;

    bool any() const;
};

struct BoardSettings {
    std::string name;              // 8-bit bytes, reported as they stand
    std::uint32_t nameStatus = 0;  // non-zero: BRD_GetNameA fails with this status
    std::uint32_t deviceId = 0;
    std::uint32_t revision = 0;    // register 0x68
    unsigned adcs = 1;             // 1 or 2
    std::size_t fifoCapacity = 0;  // words; later ones are lost
    FaultSettings faults;
};

constexpr std::uint64_t defaultSeed = 1;
constexpr std::chrono::microseconds defaultBusyTime{2};
constexpr std::size_t defaultFifoCapacity = 8192;
constexpr std::uint32_t defaultRevision = 0x00031507;
constexpr std::size_t defaultBoardCount = 2;
constexpr std::size_t maxBoardCount = 1024;
// Entries a pass reads at most: 2 ADCs x 8 single-ended channels. Entry N is the
// conversion of single-ended source 8a + c (differential: 4a + c), the index the
// program's entry lines show.
constexpr std::size_t entryCount = 16;

struct Config {
    std::vector<BoardSettings> boards;
    std::int32_t highestIndex = -1;  // what BRD_GetHighestBoardIndex reports
    std::chrono::microseconds busyTime = defaultBusyTime;
    std::uint64_t seed = defaultSeed;
    // What the inputs of every board read. Left at these defaults, a sample is the count
    // that names its source, exactly.
    double noise = 0.0;  // millivolts, standard deviation of Gaussian noise on every sample
    std::array<std::optional<double>, entryCount> inputs{};  // volts at entry N's input
    std::array<double, entryCount> driftPerMinute{};         // millivolts per minute, entry N
    bool report = false;                                     // print the summary line at exit
};

// A BRAXEL_SIM text that cannot be used; what() names the offending item.
class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Parses a BRAXEL_SIM text; an empty text gives the default boards. Throws ConfigError.
Config parseConfig(std::string_view text);

// Where a key is written.
enum class KeyScope {
    global,  // the whole key: `boards`
    board,   // after `boardN.`: `name`
    fault,   // after `fault.` or `boardN.fault.`: `lost`, `lost.at`
};

struct KeyTarget;  // what a key's value is written to, inside parseConfig
struct KeyItem;    // one `key=value` item

// One BRAXEL_SIM key: how its value is parsed and checked, and its help text. The table
// of these is the one description of the keys: the parser looks keys up in it, and the
// key tables of docs/simulator.md are made from it.
struct KeySpec {
    std::string key{};
    KeyScope scope = KeyScope::global;
    // Numbers: the accepted range. Other values: `values` says what is accepted.
    std::int64_t min = 0;
    std::uint64_t max = 0;
    std::string_view values{};
    std::string defaultValue{};  // as the tables show it
    std::string_view meaning{};  // for a fault kind (no '.'): its effect in a struck pass
    std::string_view example{};
    bool reportsByDefault = false;  // setting it turns the summary line on (see `report`)
    void (*apply)(KeyTarget& target, const KeyItem& item, const KeySpec& keySpec) = nullptr;
};

// Every key, global ones first, then board keys, then fault kinds each followed by its
// parameters.
const std::vector<KeySpec>& keySpecs();

// The tables of keys and of fault kinds of docs/simulator.md (Markdown), made from
// keySpecs().
std::string keyTableMarkdown();
std::string faultTableMarkdown();

// The number of ADCs the program's identification table assigns to a device ID:
// family codes 0x4210, 0x4230, 0x5A40, 0x5A60 (two ADCs exactly when bit 2 is 0),
// else product lines 0x7100 and 0x7300 with a low byte in 0x20-0x23 or 0x40-0x42.
unsigned adcsForDeviceId(std::uint32_t deviceId);

}  // namespace fifo::sim
