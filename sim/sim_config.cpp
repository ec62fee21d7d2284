#include "sim/sim_config.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace fifo::sim {
namespace {

// Bounds that keep a mistyped value from turning into a huge allocation or wait.
constexpr std::uint64_t maxBusyMicroseconds = 10'000'000;
constexpr std::uint64_t maxFifoCapacity = 1u << 24;
constexpr std::uint64_t maxNameLength = 65536;
constexpr std::uint64_t maxWordCount = 1u << 20;  // stale words, rotation
constexpr std::uint64_t maxLateMicroseconds = 60'000'000;
constexpr std::uint64_t maxSlowMilliseconds = 60'000;
constexpr std::uint32_t maxNoise = 32767;

// Default boards: even indexes a two-ADC family board, odd ones its one-ADC sibling.
constexpr std::uint32_t defaultEvenId = 0x4230;
constexpr std::uint32_t defaultOddId = 0x4234;

// One `key=value` item; `text` is the whole item, quoted in error messages.
struct Item {
    std::string_view text;
    std::string_view key;
    std::string_view value;
};

[[noreturn]] void fail(const std::string& what, const Item& item) {
    throw ConfigError(what + " in \"" + std::string(item.text) + "\"");
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Splits on ';' that is not escaped by a backslash; escapes stay in the items.
std::vector<std::string_view> splitItems(std::string_view text) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == ';') {
            items.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    items.push_back(text.substr(start));
    return items;
}

// Magnitude in decimal or with a 0x prefix in hexadecimal; no sign.
std::optional<std::uint64_t> parseMagnitude(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::uint64_t parseUnsigned(const Item& item, std::uint64_t min, std::uint64_t max) {
    const auto value = parseMagnitude(item.value);
    if (!value) {
        fail("bad number " + quoted(item.value), item);
    }
    if (*value < min || *value > max) {
        fail("number " + quoted(item.value) + " outside " + std::to_string(min) + ".." +
                 std::to_string(max),
             item);
    }
    return *value;
}

std::int64_t parseSigned(const Item& item, std::int64_t min, std::int64_t max) {
    std::string_view text = item.value;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    const auto magnitude = parseMagnitude(text);
    if (!magnitude) {
        fail("bad number " + quoted(item.value), item);
    }
    // Compare magnitudes first so that no value outside int64 is ever formed.
    const auto limit =
        negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
    if (*magnitude > limit) {
        fail("number " + quoted(item.value) + " outside " + std::to_string(min) + ".." +
                 std::to_string(max),
             item);
    }
    const auto value = negative ? -static_cast<std::int64_t>(*magnitude - 1) - 1
                                : static_cast<std::int64_t>(*magnitude);
    if (value < min || value > max) {
        fail("number " + quoted(item.value) + " outside " + std::to_string(min) + ".." +
                 std::to_string(max),
             item);
    }
    return value;
}

double parseProbability(const Item& item) {
    double value = 0.0;
    const auto text = item.value;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        fail("bad probability " + quoted(text) + " (a number 0..1, @PASS,PASS... or always)", item);
    }
    if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
        fail("probability " + quoted(text) + " outside 0..1", item);
    }
    return value;
}

Trigger parseTrigger(const Item& item) {
    Trigger trigger;
    if (item.value == "always") {
        trigger.mode = Trigger::Mode::always;
    } else if (item.value == "never") {
        trigger.mode = Trigger::Mode::never;
    } else if (!item.value.empty() && item.value.front() == '@') {
        trigger.mode = Trigger::Mode::passes;
        std::string_view list = item.value.substr(1);
        while (true) {
            const auto comma = list.find(',');
            const auto number = trim(list.substr(0, comma));
            const auto pass = parseMagnitude(number);
            if (!pass || *pass == 0) {
                fail("bad pass number " + quoted(number) + " (passes count from 1)", item);
            }
            trigger.passes.push_back(*pass);
            if (comma == std::string_view::npos) {
                break;
            }
            list.remove_prefix(comma + 1);
        }
    } else {
        trigger.mode = Trigger::Mode::probability;
        trigger.probability = parseProbability(item);
    }
    return trigger;
}

bool parseFlag(const Item& item) {
    if (item.value == "0") {
        return false;
    }
    if (item.value == "1") {
        return true;
    }
    fail("bad flag " + quoted(item.value) + " (0 or 1)", item);
}

// Board names are bytes: \\ \; and \xHH escapes give a backslash, a semicolon and any
// byte; everything else stands for itself.
std::string unescapeName(const Item& item) {
    std::string name;
    const auto text = item.value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        if (i + 1 >= text.size()) {
            fail("lone backslash at the end of a name", item);
        }
        const char next = text[++i];
        if (next == '\\' || next == ';') {
            name += next;
        } else if (next == 'x') {
            const auto digits = text.substr(i + 1, 2);
            unsigned byte = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), byte, 16);
            if (digits.size() != 2 || error != std::errc{} ||
                end != digits.data() + digits.size()) {
                fail("bad escape " + quoted(text.substr(i - 1, 4)) + " in a name", item);
            }
            name += static_cast<char>(byte);
            i += 2;
        } else {
            fail("bad escape " + quoted(text.substr(i - 1, 2)) +
                     " in a name (use \\\\, \\; or \\xHH)",
                 item);
        }
    }
    return name;
}

std::uint32_t parseIndexParam(const Item& item) {
    return static_cast<std::uint32_t>(parseUnsigned(item, 0, maxWordCount));
}

// Applies `kind[.param]=value` to `faults`; false when the key is not a fault key.
bool applyFault(FaultSettings& faults, std::string_view key, const Item& item) {
    const auto dot = key.find('.');
    const auto kindName = key.substr(0, dot);
    const auto param = dot == std::string_view::npos ? std::string_view{} : key.substr(dot + 1);
    std::size_t kindIndex = 0;
    while (kindIndex < faultKindCount && faultKeys[kindIndex] != kindName) {
        ++kindIndex;
    }
    if (kindIndex == faultKindCount) {
        return false;
    }
    const auto kind = static_cast<FaultKind>(kindIndex);
    if (dot == std::string_view::npos) {
        faults.triggers[kindIndex] = parseTrigger(item);
        return true;
    }
    switch (kind) {
        case FaultKind::lost:
        case FaultKind::dup:
        case FaultKind::stuck:
        case FaultKind::late:
            if (param == "at") {
                const auto at = parseIndexParam(item);
                (kind == FaultKind::lost    ? faults.lostAt
                 : kind == FaultKind::dup   ? faults.dupAt
                 : kind == FaultKind::stuck ? faults.stuckAt
                                            : faults.lateAt) = at;
                return true;
            }
            if (kind == FaultKind::late && param == "us") {
                faults.lateBy =
                    std::chrono::microseconds{parseUnsigned(item, 0, maxLateMicroseconds)};
                return true;
            }
            return false;
        case FaultKind::depthOff:
            if (param == "n") {
                faults.depthOffBy = parseSigned(item, -std::int64_t{0xFFFFFFFF}, 0xFFFFFFFF);
                return true;
            }
            return false;
        case FaultKind::garbage:
            if (param == "value") {
                if (item.value == "all") {
                    faults.garbage = GarbageKind::allOnes;
                } else if (item.value == "top") {
                    faults.garbage = GarbageKind::topBit;
                } else if (item.value == "random") {
                    faults.garbage = GarbageKind::random;
                } else {
                    const auto value = parseMagnitude(item.value);
                    if (!value || *value > 0xFFFFFFFF) {
                        fail("bad garbage value " + quoted(item.value) +
                                 " (all, top, random or a 32-bit number)",
                             item);
                    }
                    faults.garbage = GarbageKind::fixed;
                    faults.garbageValue = static_cast<std::uint32_t>(*value);
                }
                return true;
            }
            return false;
        case FaultKind::stale:
            if (param == "n") {
                faults.staleWords =
                    static_cast<std::uint32_t>(parseUnsigned(item, 0, maxWordCount));
                return true;
            }
            return false;
        case FaultKind::rotate:
            if (param == "by") {
                faults.rotateBy = static_cast<std::uint32_t>(parseUnsigned(item, 0, maxWordCount));
                return true;
            }
            return false;
        case FaultKind::slow:
            if (param == "ms") {
                faults.slowBy =
                    std::chrono::milliseconds{parseUnsigned(item, 0, maxSlowMilliseconds)};
                return true;
            }
            return false;
    }
    return false;
}

// A board key waiting to be applied once the number of boards is known.
struct BoardEntry {
    std::string key;  // after "boardN."
    Item item;
};

[[noreturn]] void unknownKey(const Item& item) {
    fail("unknown key " + quoted(item.key), item);
}

}  // namespace

bool FaultSettings::any() const {
    for (const auto& trigger : triggers) {
        if (trigger.mode != Trigger::Mode::never) {
            return true;
        }
    }
    return false;
}

unsigned adcsForDeviceId(std::uint32_t deviceId) {
    constexpr std::array<std::uint32_t, 4> familyCodes = {0x4210, 0x4230, 0x5A40, 0x5A60};
    constexpr std::array<std::uint32_t, 2> productLines = {0x7100, 0x7300};
    const std::uint32_t id = deviceId & 0xFFFF;
    for (const auto family : familyCodes) {
        if ((id & 0xFFF0) == family) {
            return (id & 0x4) == 0 ? 2 : 1;
        }
    }
    for (const auto line : productLines) {
        const std::uint32_t low = id & 0xFF;
        if ((id & 0xFF00) == line &&
            ((low >= 0x20 && low <= 0x23) || (low >= 0x40 && low <= 0x42))) {
            return 2;
        }
    }
    return 1;
}

Config parseConfig(std::string_view text) {
    Config config;
    config.seed = defaultSeed;
    config.busyTime = defaultBusyTime;

    std::size_t boardCount = defaultBoardCount;
    std::optional<std::int32_t> highestIndex;
    std::size_t fifoCapacity = defaultFifoCapacity;
    std::optional<bool> report;
    bool faultKeySeen = false;
    std::vector<Item> globalFaults;
    std::map<std::size_t, std::vector<BoardEntry>> boardEntries;
    std::set<std::string> seen;

    for (const auto raw : splitItems(text)) {
        if (trim(raw).empty()) {
            continue;
        }
        Item item{raw, {}, {}};
        const auto equals = raw.find('=');
        if (equals == std::string_view::npos) {
            fail("missing '=' (items are key=value, separated by ';')", item);
        }
        item.key = trim(raw.substr(0, equals));
        item.value = trim(raw.substr(equals + 1));
        const auto key = item.key;

        // Board keys are normalized (board01 = board1) before the duplicate check.
        std::string normalized(key);
        std::optional<std::size_t> board;
        std::string_view boardKey;
        if (key.substr(0, 5) == "board" && key.size() > 5 && key[5] >= '0' && key[5] <= '9') {
            const auto dot = key.find('.');
            const auto digits = key.substr(5, dot == std::string_view::npos ? dot : dot - 5);
            std::size_t n = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), n);
            if (dot == std::string_view::npos || error != std::errc{} ||
                end != digits.data() + digits.size()) {
                unknownKey(item);
            }
            if (n >= maxBoardCount) {
                fail("board index " + std::to_string(n) + " outside 0.." +
                         std::to_string(maxBoardCount - 1),
                     item);
            }
            board = n;
            boardKey = key.substr(dot + 1);
            normalized = "board" + std::to_string(n) + "." + std::string(boardKey);
        }
        if (!seen.insert(normalized).second) {
            fail("duplicate key " + quoted(key), item);
        }

        if (board) {
            boardEntries[*board].push_back({std::string(boardKey), item});
            if (boardKey.substr(0, 6) == "fault." || boardKey == "fifo_capacity") {
                faultKeySeen = true;
            }
            // Validate now, so that a bad value is reported even for an unused board.
            if (boardKey.substr(0, 6) == "fault.") {
                FaultSettings scratch;
                if (!applyFault(scratch, boardKey.substr(6), item)) {
                    unknownKey(item);
                }
            }
        } else if (key == "boards") {
            boardCount = parseUnsigned(item, 0, maxBoardCount);
        } else if (key == "highest_index") {
            highestIndex = static_cast<std::int32_t>(
                parseSigned(item, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max()));
        } else if (key == "busy_us") {
            config.busyTime =
                std::chrono::microseconds{parseUnsigned(item, 0, maxBusyMicroseconds)};
        } else if (key == "seed") {
            config.seed = parseUnsigned(item, 0, std::numeric_limits<std::uint64_t>::max());
        } else if (key == "fifo_capacity") {
            fifoCapacity = parseUnsigned(item, 0, maxFifoCapacity);
            faultKeySeen = true;
        } else if (key == "noise") {
            config.noise = static_cast<std::uint32_t>(parseUnsigned(item, 0, maxNoise));
        } else if (key == "report") {
            report = parseFlag(item);
        } else if (key.substr(0, 6) == "fault.") {
            FaultSettings scratch;
            if (!applyFault(scratch, key.substr(6), item)) {
                unknownKey(item);
            }
            globalFaults.push_back(item);
            faultKeySeen = true;
        } else {
            unknownKey(item);
        }
    }

    for (const auto& [board, entries] : boardEntries) {
        if (board >= boardCount) {
            fail("board " + std::to_string(board) +
                     " does not exist (boards=" + std::to_string(boardCount) + ")",
                 entries.front().item);
        }
    }

    for (std::size_t n = 0; n < boardCount; ++n) {
        BoardSettings settings;
        settings.name = "Simulated board " + std::to_string(n);
        settings.deviceId = n % 2 == 0 ? defaultEvenId : defaultOddId;
        settings.revision = defaultRevision;
        settings.fifoCapacity = fifoCapacity;
        for (const auto& item : globalFaults) {
            applyFault(settings.faults, item.key.substr(6), item);
        }
        std::optional<unsigned> adcs;
        std::optional<std::uint64_t> nameLength;
        const Item* nameLengthItem = nullptr;
        if (const auto found = boardEntries.find(n); found != boardEntries.end()) {
            for (const auto& [key, item] : found->second) {
                if (key == "name") {
                    settings.name = unescapeName(item);
                } else if (key == "name_len") {
                    nameLength = parseUnsigned(item, 0, maxNameLength);
                    nameLengthItem = &item;
                } else if (key == "name_status") {
                    settings.nameStatus =
                        static_cast<std::uint32_t>(parseUnsigned(item, 0, 0xFFFFFFFF));
                } else if (key == "id") {
                    settings.deviceId =
                        static_cast<std::uint32_t>(parseUnsigned(item, 0, 0xFFFFFFFF));
                } else if (key == "rev") {
                    settings.revision =
                        static_cast<std::uint32_t>(parseUnsigned(item, 0, 0xFFFFFFFF));
                } else if (key == "adcs") {
                    adcs = static_cast<unsigned>(parseUnsigned(item, 1, 2));
                } else if (key == "fifo_capacity") {
                    settings.fifoCapacity = parseUnsigned(item, 0, maxFifoCapacity);
                } else if (key.substr(0, 6) == "fault.") {
                    applyFault(settings.faults, std::string_view(key).substr(6), item);
                } else {
                    unknownKey(item);
                }
            }
        }
        settings.adcs = adcs.value_or(adcsForDeviceId(settings.deviceId));
        if (nameLength) {
            if (settings.name.empty() && *nameLength > 0) {
                fail("name_len needs a non-empty name to repeat", *nameLengthItem);
            }
            std::string repeated;
            repeated.reserve(*nameLength);
            while (repeated.size() < *nameLength) {
                repeated += settings.name;
            }
            repeated.resize(*nameLength);
            settings.name = std::move(repeated);
        }
        config.boards.push_back(std::move(settings));
    }

    config.highestIndex = highestIndex.value_or(static_cast<std::int32_t>(boardCount) - 1);
    config.report = report.value_or(faultKeySeen);
    return config;
}

}  // namespace fifo::sim
