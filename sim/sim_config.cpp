/*
 * Turns a text of `key=value` items, separated by ';', into the Config of the simulator, and
 * writes Markdown tables that document the keys. Both jobs read the same keyTable, whose rows hold
 * a key's scope, range, help text and the function that stores its value through a KeyTarget.
 * parseConfig first gathers the items in an Items record, storing global values at once and
 * holding back fault and board items. It builds the boards when their number and the global
 * defaults are known. A bad item ends parsing with a ConfigError that quotes it.
 */
#include "sim/sim_config.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace fifo::sim {

// One `key=value` item; `text` is the whole item, quoted in error messages.
struct KeyItem {
    // The three views point into the text given to parseConfig, so an item is cheap to copy but
    // must not outlive that text.
    std::string_view text;
    std::string_view key;
    std::string_view value;
};

namespace {

// Bounds that keep a mistyped value from turning into a huge allocation or wait.
constexpr std::uint64_t maxBusyMicroseconds = 10'000'000;
// Shared by the global and the board key `fifo_capacity`; 1u << 24 is 16,777,216 words.
constexpr std::uint64_t maxFifoCapacity = 1u << 24;
constexpr std::uint64_t maxNameLength = 65536;
// Also the highest start number the `.at` parameters take; 1u << 20 is 1,048,576.
constexpr std::uint64_t maxWordCount = 1u << 20;  // stale words, rotation
constexpr std::uint64_t maxLateMicroseconds = 60'000'000;
constexpr std::uint64_t maxSlowMilliseconds = 60'000;
// parseDecimal knows no range, so the `noise` key compares against this bound itself and repeats
// it as text in its `.values` and its error message. A new bound has to be changed in those places
// too.
constexpr double maxNoiseMillivolts = 32767;
constexpr std::int64_t maxOffsetMillivolts = 100'000;

// Default boards: even indexes a two-ADC family board, odd ones its one-ADC sibling.
constexpr std::uint32_t defaultEvenId = 0x4230;
constexpr std::uint32_t defaultOddId = 0x4234;

using Item = KeyItem;

// Leaves parsing by exception, which is why parsers need no return after calling it. For
// `boards=x` the message ends in `in "boards=x"`, so the item can be found in a long setting.
[[noreturn]] void fail(const std::string& what, const Item& item) {
    throw ConfigError(what + " in \"" + std::string(item.text) + "\"");
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Gives a view into the same characters, without copying. A text of blanks alone comes back as an
// empty view; the early return keeps npos out of the substr arithmetic.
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
            // Skips the character after a backslash, whatever it is: `a\;b` stays one item, while
            // `a\\;b` splits, because its second backslash is the escaped one. A backslash at the
            // very end moves i past the size, which just ends the loop.
            ++i;
        } else if (text[i] == ';') {
            items.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last ';' is a piece too, even when empty: `a=1;` gives `a=1` and an empty
    // piece, and an empty text gives one empty piece. parseConfig drops the blank ones.
    items.push_back(text.substr(start));
    return items;
}

// Magnitude in decimal or with a 0x prefix in hexadecimal; no sign.
std::optional<std::uint64_t> parseMagnitude(std::string_view text) {
    int base = 10;
    // from_chars does not take a 0x prefix, so it is cut off here. Asking for more than two
    // characters leaves a bare `0x` to the decimal reading, which stops at the x and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The end check refuses trailing characters, as in `12ms`, and the unsigned target makes
    // from_chars refuse a minus sign. A number beyond 64 bits sets error too, so callers report it
    // as a bad number and not as one outside the range.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Both bounds belong to the range. With 1..2, as for `adcs`, `0x2` passes and `3` fails with
// "outside 1..2".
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

// Takes the sign off and leaves the rest to parseMagnitude, so a sign works with hexadecimal as
// well: `-0x10` is -16. A lone sign leaves an empty text, which is refused as a bad number.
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
    // The negative limit is the magnitude of min, worked out without negating min itself, which
    // would overflow for the lowest int64. For min -5 it is -(-4) + 1 = 5; for the lowest int64 it
    // is 2^63.
    if (*magnitude > limit) {
        fail("number " + quoted(item.value) + " outside " + std::to_string(min) + ".." +
                 std::to_string(max),
             item);
    }
    // Subtracting one before the cast lets a magnitude of 2^63 fit into int64. For 5 this gives -4
    // - 1 = -5. For `-0` the unsigned subtraction wraps to the highest value, which casts to -1,
    // and the result is 1 - 1 = 0.
    const auto value = negative ? -static_cast<std::int64_t>(*magnitude - 1) - 1
                                : static_cast<std::int64_t>(*magnitude);
    // Matters for a range that leaves out zero, because the limit above looks at one end alone:
    // with 1..10, a 0 passes the limit and is refused here.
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
    // A leading plus is not cut off here as it is in parseDecimal, so `+0.5` is refused. The
    // message names the other trigger forms because parseTrigger sends any value it does not
    // recognize here, misspelt words included.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        fail("bad probability " + quoted(text) + " (a number 0..1, @PASS,PASS... or always)", item);
    }
    // from_chars also reads `inf` and `nan`. Both comparisons are false for NaN, so without
    // isfinite it would pass as a probability.
    if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
        fail("probability " + quoted(text) + " outside 0..1", item);
    }
    return value;
}

// A finite decimal number, a sign, a fraction and an exponent allowed.
double parseDecimal(const Item& item, std::string_view unit) {
    double value = 0.0;
    std::string_view text = item.value;
    // from_chars takes a minus sign but no plus, so the plus is removed first.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        // The unit is used for this message alone; the value is returned as typed, without
        // conversion.
        fail("bad number " + quoted(item.value) + " (" + std::string(unit) + ")", item);
    }
    return value;
}

// N of an `input.N` or `drift.N` key, 0..15; nothing for any other key.
std::optional<std::size_t> entryKeyOf(std::string_view key) {
    // The range of N is left to readItem, so `input.99` gives 99 here. Digits that do not parse to
    // the end give nothing, and `input.3a` is then reported as an unknown key.
    for (const std::string_view prefix : {"input.", "drift."}) {
        if (key.substr(0, prefix.size()) != prefix) {
            continue;
        }
        const auto digits = key.substr(prefix.size());
        std::size_t n = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
            return std::nullopt;
        }
        return n;
    }
    return std::nullopt;
}

// Tries the two words, then a pass list, and takes anything else for a probability.
Trigger parseTrigger(const Item& item) {
    Trigger trigger;
    if (item.value == "always") {
        trigger.mode = Trigger::Mode::always;
    } else if (item.value == "never") {
        trigger.mode = Trigger::Mode::never;
    } else if (!item.value.empty() && item.value.front() == '@') {
        trigger.mode = Trigger::Mode::passes;
        std::string_view list = item.value.substr(1);
        // Handles one number per round and goes on after each comma, so `@3,5` stores 3 and 5,
        // while `@`, `@3,` and `@3,,5` fail on an empty number. With no comma left, find gives
        // npos and substr takes the whole rest. Passes keep the order they are written in; nothing
        // sorts them or removes repeats.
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
    // splitItem has trimmed the value before it gets here, so a name that starts or ends with a
    // blank has to write it as `\x20`.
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
            // i stands on the x here. substr stops at the end of the text, so `\xE` yields a
            // single digit; it would parse as a byte, which is why the size is checked as well.
            const auto digits = text.substr(i + 1, 2);
            unsigned byte = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), byte, 16);
            if (digits.size() != 2 || error != std::errc{} ||
                end != digits.data() + digits.size()) {
                fail("bad escape " + quoted(text.substr(i - 1, 4)) + " in a name", item);
            }
            // `\x00` is accepted too, so a name can hold zero bytes and its length must come from
            // size().
            name += static_cast<char>(byte);
            // Moves to the second digit; the loop's own increment then goes on behind it. In
            // `\xE9A` the next character read is the A.
            i += 2;
        } else {
            fail("bad escape " + quoted(text.substr(i - 1, 2)) +
                     " in a name (use \\\\, \\; or \\xHH)",
                 item);
        }
    }
    return name;
}

}  // namespace

// What a key's value is written to: the global settings being parsed, one board's, or
// one set of fault settings. Only the member of the key's scope is set.
struct KeyTarget {
    // Settings that stand for themselves go straight through `config`. The others wait here,
    // because they shape the boards or have a fallback that can be worked out only after the last
    // item.
    struct Global {
        Config* config = nullptr;
        std::size_t boardCount = defaultBoardCount;
        std::optional<std::int32_t> highestIndex;
        std::size_t fifoCapacity = defaultFifoCapacity;
        std::optional<bool> report;
        std::optional<std::size_t> entry;  // N of the `input.N` or `drift.N` being applied
    };
    struct Board {
        BoardSettings settings;
        // Kept apart from settings.adcs so that buildBoard can tell a given number from none and
        // fall back on the device ID.
        std::optional<unsigned> adcs;
        std::optional<std::uint64_t> nameLength;
        // Points at the item inside Items::boardEntries, so that repeatName can still quote it
        // after the loop over the board's keys has ended.
        const Item* nameLengthItem = nullptr;
    };
    Global* global = nullptr;
    Board* board = nullptr;
    FaultSettings* faults = nullptr;
};

namespace {

// A row read through here must not have a negative min, as the cast would turn it into a huge
// lower bound.
std::uint64_t unsignedIn(const Item& item, const KeySpec& keySpec) {
    return parseUnsigned(item, static_cast<std::uint64_t>(keySpec.min), keySpec.max);
}

// The narrowing loses nothing as long as the row's max is at most 0xFFFFFFFF; rows that use this
// function must keep to that.
std::uint32_t unsigned32In(const Item& item, const KeySpec& keySpec) {
    return static_cast<std::uint32_t>(unsignedIn(item, keySpec));
}

// max is held unsigned so that `seed` can use the full 64-bit range. A row read as signed must
// keep its max within int64.
std::int64_t signedIn(const Item& item, const KeySpec& keySpec) {
    return parseSigned(item, keySpec.min, static_cast<std::int64_t>(keySpec.max));
}

// Tries the words before the number. A number is stored in garbageValue together with the kind
// `fixed`; the words change the kind alone and leave garbageValue as it was.
void setGarbage(KeyTarget& target, const Item& item, const KeySpec&) {
    FaultSettings& faults = *target.faults;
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
}

using Scope = KeyScope;

// Help text only; parseTrigger does not read it, so a change in the accepted forms has to be
// repeated here.
constexpr std::string_view triggerValues = "0..1, `@N`, `@N,N,...`, `always`, `never`";

// The defaults as the tables show them, written from the values the settings start with.
std::string decimal(std::uint64_t value) {
    return std::to_string(value);
}

std::string hex8(std::uint32_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    // Runs from the top four bits down and so keeps leading zeros: 0x40102 becomes `0x00040102`.
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += digits[(value >> shift) & 0xF];
    }
    return text;
}

// `fault.KIND`: in which passes the kind strikes.
template <FaultKind Kind>
KeySpec trigger(std::string_view effect, std::string_view example) {
    // Kind is a template argument, so the lambda can use it without capturing anything.
    return {.key = std::string(faultKeys[index(Kind)]),
            .scope = Scope::fault,
            .values = triggerValues,
            .defaultValue = "never",
            .meaning = effect,
            .example = example,
            .reportsByDefault = true,
            .apply = [](KeyTarget& t, const Item& i, const KeySpec&) {
                // Replaces the whole trigger, pass list included, so a board's own key overrides
                // the global one and does not add to it.
                t.faults->triggers[index(Kind)] = parseTrigger(i);
            }};
}

// `KIND.PARAM`, after `fault.` or `boardN.fault.`.
std::string parameterKey(FaultKind kind, std::string_view parameter) {
    // The `fault.` prefix is left out because findKey looks fault keys up without it: `late` and
    // `us` give `late.us`.
    return std::string(faultKeys[index(kind)]) + "." + std::string(parameter);
}

// `fault.KIND.at`: which start of the pass the kind strikes.
template <FaultKind Kind, std::optional<std::uint32_t> FaultSettings::*At>
KeySpec atParameter() {
    // At names the member to fill, so the kinds that strike a single conversion can share this
    // row. The member is optional, which keeps a given start number apart from the drawn default.
    return {.key = parameterKey(Kind, "at"),
            .scope = Scope::fault,
            .max = maxWordCount,
            .defaultValue = "drawn",
            .meaning = "start number of the struck conversion in its pass",
            .reportsByDefault = true,
            .apply = [](KeyTarget& t, const Item& i, const KeySpec& s) {
                t.faults->*At = unsigned32In(i, s);
            }};
}

// Rows are looked up by scope and key together, as `fifo_capacity` stands in two scopes. Parsing
// uses min, max, reportsByDefault and apply; values, defaultValue, meaning and example feed the
// help tables, so a changed check needs its text changed as well. A row without `.values` shows
// min..max instead. The table is built during static initialization, so static initializers in
// other source files must not count on it.
const std::vector<KeySpec> keyTable = {
    // Global keys.
    {.key = "boards",
     .scope = Scope::global,
     .max = maxBoardCount,
     .defaultValue = decimal(defaultBoardCount),
     .meaning = "number of boards",
     .example = "`boards=3`",
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.global->boardCount = unsignedIn(i, s); }},
    {.key = "highest_index",
     .scope = Scope::global,
     .min = std::numeric_limits<std::int32_t>::min(),
     .max = std::numeric_limits<std::int32_t>::max(),
     .defaultValue = "boards - 1",
     .meaning = "what `BRD_GetHighestBoardIndex` reports; indexes without a configured board "
                "stay bad, their names fail",
     .example = "`highest_index=2147483647`, `highest_index=-1`",
     .apply =
         [](KeyTarget& t, const Item& i, const KeySpec& s) {
             // The row's bounds are those of int32, so the cast keeps the value.
             t.global->highestIndex = static_cast<std::int32_t>(signedIn(i, s));
         }},
    {.key = "busy_us",
     .scope = Scope::global,
     .max = maxBusyMicroseconds,
     .defaultValue = decimal(static_cast<std::uint64_t>(defaultBusyTime.count())),
     .meaning = "conversion time in microseconds (steady clock), 0 = done at once",
     .example = "`busy_us=0`",
     .apply =
         [](KeyTarget& t, const Item& i, const KeySpec& s) {
             t.global->config->busyTime = std::chrono::microseconds{unsignedIn(i, s)};
         }},
    {.key = "seed",
     .scope = Scope::global,
     .max = std::numeric_limits<std::uint64_t>::max(),
     .defaultValue = decimal(defaultSeed),
     .meaning = "seed of the one `std::mt19937_64` behind every random choice",
     .example = "`seed=42`",
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.global->config->seed = unsignedIn(i, s); }},
    {.key = "fifo_capacity",
     .scope = Scope::global,
     .max = maxFifoCapacity,
     .defaultValue = decimal(defaultFifoCapacity),
     .meaning = "FIFO size in words; words beyond it are lost",
     .example = "`fifo_capacity=10`",
     .reportsByDefault = true,
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.global->fifoCapacity = unsignedIn(i, s); }},
    {.key = "noise",
     .scope = Scope::global,
     .values = "0..32767 (decimal, fractions allowed)",
     .defaultValue = "0",
     .meaning = "adds seeded Gaussian noise with this standard deviation in millivolts to "
                "every sample (rounded to the range's counts)",
     .example = "`noise=2.5`",
     .apply =
         [](KeyTarget& t, const Item& i, const KeySpec&) {
             const double noise = parseDecimal(i, "millivolts");
             // parseDecimal has already refused infinity and NaN, so these two comparisons cover
             // what is left.
             if (noise < 0.0 || noise > maxNoiseMillivolts) {
                 fail("number " + quoted(i.value) + " outside 0..32767", i);
             }
             t.global->config->noise = noise;
         }},
    {.key = "input.N",
     .scope = Scope::global,
     .values = "volts (decimal)",
     .defaultValue = "the count naming the source",
     .meaning = "what entry N (0..15, the index of the entry lines, in either input mode) "
                "reads, in volts, converted to the range's nearest count (clipped to "
                "-32768..32767; the reserved range keeps the default count)",
     // `.values` carries the unit; any finite number is taken.
     .example = "`input.3=1.22`",
     .apply =
         [](KeyTarget& t, const Item& i, const KeySpec&) {
             t.global->config->inputs[*t.global->entry] = parseDecimal(i, "volts");
         }},
    {.key = "drift.N",
     .scope = Scope::global,
     .values = "millivolts per minute (decimal)",
     .defaultValue = "0",
     .meaning = "entry N's reading drifts by this much per minute since the library's first "
                "call",
     .example = "`drift.3=-0.5`",
     .apply =
         [](KeyTarget& t, const Item& i, const KeySpec&) {
             t.global->config->driftPerMinute[*t.global->entry] =
                 parseDecimal(i, "millivolts per minute");
         }},
    {.key = "report",
     .scope = Scope::global,
     .values = "`0`, `1`",
     .defaultValue = "see below",
     .meaning = "1: print the summary line at exit; 0: never",
     .example = "`report=1`",
     .apply = [](KeyTarget& t, const Item& i, const KeySpec&) { t.global->report = parseFlag(i); }},

    // Board keys, after `boardN.`.
    {.key = "name",
     .scope = Scope::board,
     .values = "bytes",
     .defaultValue = "see above",
     .meaning = "board N's name, bytes as given; `\\\\`, `\\;` and `\\xHH` (any byte) are "
                "escapes",
     .example = "`board0.name=Bench A`, `board1.name=Caf\\xE9 \\xB5V \\xC3\\x28`",
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec&) { t.board->settings.name = unescapeName(i); }},
    {.key = "name_len",
     .scope = Scope::board,
     .max = maxNameLength,
     .defaultValue = "name's length",
     .meaning = "repeats the name to exactly this many bytes; `BRD_GetNameA` copies at most "
                "its capacity but always reports the real length",
     .example = "`board0.name_len=300`",
     .apply =
         [](KeyTarget& t, const Item& i, const KeySpec& s) {
             // Just noted for now, since `name` may stand after `name_len` in the text. repeatName
             // applies the length when both are known.
             t.board->nameLength = unsignedIn(i, s);
             t.board->nameLengthItem = &i;
         }},
    {.key = "name_status",
     .scope = Scope::board,
     .max = 0xFFFFFFFF,
     .defaultValue = decimal(BoardSettings{}.nameStatus),
     .meaning = "non-zero: `BRD_GetNameA` fails with this status",
     .example = "`board0.name_status=5`",
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.board->settings.nameStatus = unsigned32In(i, s); }},
    {.key = "id",
     .scope = Scope::board,
     .max = 0xFFFFFFFF,
     .defaultValue = "see above",
     .meaning = "device ID",
     .example = "`board0.id=0x7342`",
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.board->settings.deviceId = unsigned32In(i, s); }},
    {.key = "rev",
     .scope = Scope::board,
     .max = 0xFFFFFFFF,
     .defaultValue = hex8(defaultRevision),
     .meaning = "FPGA revision, register 0x68",
     .example = "`board0.rev=0x40102`",
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.board->settings.revision = unsigned32In(i, s); }},
    {.key = "adcs",
     .scope = Scope::board,
     .min = 1,
     .max = 2,
     .defaultValue = "from the ID",
     .meaning = "by default what the program's identification table gives for the ID "
                "(families 0x4210, 0x4230, 0x5A40, 0x5A60: two when bit 2 is 0; lines "
                "0x7100, 0x7300 with low byte 0x20-0x23 or 0x40-0x42: two; else one)",
     .example = "`board1.adcs=2`",
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.board->adcs = static_cast<unsigned>(unsignedIn(i, s)); }},
    {.key = "fifo_capacity",
     .scope = Scope::board,
     .max = maxFifoCapacity,
     .defaultValue = "`fifo_capacity`",
     .meaning = "FIFO size of board N",
     .example = "`board1.fifo_capacity=4`",
     .reportsByDefault = true,
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.board->settings.fifoCapacity = unsignedIn(i, s); }},

    // Fault kinds, after `fault.` or `boardN.fault.`, each followed by its parameters; the
    // tables list them in this order.
    trigger<FaultKind::lost>("one conversion's word never arrives",
                             "`fault.lost=@3;fault.lost.at=5`"),
    atParameter<FaultKind::lost, &FaultSettings::lostAt>(),
    trigger<FaultKind::dup>("one conversion's word is pushed twice", "`fault.dup=0.01`"),
    atParameter<FaultKind::dup, &FaultSettings::dupAt>(),
    trigger<FaultKind::depthOff>("0x28 reads the true depth + n (32-bit wrap-around)",
                                 "`fault.depth_off=@2;fault.depth_off.n=-2`"),
    {.key = parameterKey(FaultKind::depthOff, "n"),
     .scope = Scope::fault,
     .min = -std::int64_t{0xFFFFFFFF},
     .max = 0xFFFFFFFF,
     .defaultValue = decimal(static_cast<std::uint64_t>(FaultSettings{}.depthOffBy)),
     .meaning = "added to the true depth",
     .reportsByDefault = true,
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.faults->depthOffBy = signedIn(i, s); }},
    trigger<FaultKind::garbage>("0x28 reads garbage, one value for the whole pass",
                                "`fault.garbage=0.01;fault.garbage.value=top`"),
    {.key = parameterKey(FaultKind::garbage, "value"),
     .scope = Scope::fault,
     .values = "`all`, `top`, `random`, 0..4294967295",
     .defaultValue = "`all`",
     .meaning = "what 0x28 reads: `all` 0xFFFFFFFF, `top` the top bit set and random low "
                "bits, `random` any value drawn for the pass, or the number",
     .reportsByDefault = true,
     .apply = setGarbage},
    trigger<FaultKind::stale>(
        "the FIFO reset keeps the n words pushed last (read or not), so they show up "
        "again before the pass's own",
        "`fault.stale=@5;fault.stale.n=3`"),
    {.key = parameterKey(FaultKind::stale, "n"),
     .scope = Scope::fault,
     .max = maxWordCount,
     .defaultValue = decimal(FaultSettings{}.staleWords),
     .meaning = "words kept",
     .reportsByDefault = true,
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.faults->staleWords = unsigned32In(i, s); }},
    trigger<FaultKind::rotate>(
        "the pass's first `by` words are held back and land behind the others (when "
        "the pass first reads 0x28 or 0x30)",
        "`fault.rotate=0.1;fault.rotate.by=2`"),
    {.key = parameterKey(FaultKind::rotate, "by"),
     .scope = Scope::fault,
     .max = maxWordCount,
     .defaultValue = decimal(FaultSettings{}.rotateBy),
     .meaning = "words held back",
     .reportsByDefault = true,
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.faults->rotateBy = unsigned32In(i, s); }},
    trigger<FaultKind::stuck>(
        "one conversion stays busy and delivers no word; the next start on that ADC "
        "or a FIFO reset clears the busy bit",
        "`fault.stuck=@4;fault.stuck.at=7`"),
    atParameter<FaultKind::stuck, &FaultSettings::stuckAt>(),
    trigger<FaultKind::late>(
        "one conversion stays busy `us` microseconds longer, then delivers its word",
        "`fault.late=0.01;fault.late.us=5000`"),
    atParameter<FaultKind::late, &FaultSettings::lateAt>(),
    {.key = parameterKey(FaultKind::late, "us"),
     .scope = Scope::fault,
     .max = maxLateMicroseconds,
     .defaultValue = decimal(static_cast<std::uint64_t>(FaultSettings{}.lateBy.count())),
     .meaning = "microseconds added to the conversion time",
     .reportsByDefault = true,
     .apply =
         [](KeyTarget& t, const Item& i, const KeySpec& s) {
             // The row's max caps this at 60,000,000 microseconds, one minute, which is as long as
             // the 60,000 milliseconds allowed for `slow.ms`.
             t.faults->lateBy = std::chrono::microseconds{unsignedIn(i, s)};
         }},
    trigger<FaultKind::slow>("the pass's first register read takes `ms` milliseconds longer",
                             "`fault.slow=@10`"),
    {.key = parameterKey(FaultKind::slow, "ms"),
     .scope = Scope::fault,
     .max = maxSlowMilliseconds,
     .defaultValue = decimal(static_cast<std::uint64_t>(FaultSettings{}.slowBy.count())),
     .meaning = "milliseconds added",
     .reportsByDefault = true,
     .apply =
         [](KeyTarget& t, const Item& i, const KeySpec& s) {
             t.faults->slowBy = std::chrono::milliseconds{unsignedIn(i, s)};
         }},
    trigger<FaultKind::offset>(
        "every reading of the pass is shifted by `mv` millivolts (the depth stays right)",
        "`fault.offset=@3;fault.offset.mv=-40`"),
    {.key = parameterKey(FaultKind::offset, "mv"),
     .scope = Scope::fault,
     .min = -maxOffsetMillivolts,
     .max = maxOffsetMillivolts,
     .defaultValue = std::to_string(FaultSettings{}.offsetMillivolts),
     .meaning = "millivolts added to each reading",
     .reportsByDefault = true,
     .apply = [](KeyTarget& t, const Item& i,
                 const KeySpec& s) { t.faults->offsetMillivolts = signedIn(i, s); }},
};

// Fault keys are stored without their prefix, so callers cut the six characters of `fault.` off
// first and ask for `lost.at`. The pointer leads into keyTable, which is const, and so stays good
// after the call. nullptr lets a caller try another reading of the key before it reports an error.
const KeySpec* findKey(KeyScope scope, std::string_view key) {
    for (const auto& keySpec : keyTable) {
        if (keySpec.scope == scope && keySpec.key == key) {
            return &keySpec;
        }
    }
    return nullptr;
}

// Applies `KIND[.PARAM]=value` to `faults`; false when the key is not a fault key.
bool applyFault(FaultSettings& faults, std::string_view key, const Item& item) {
    const KeySpec* keySpec = findKey(KeyScope::fault, key);
    if (keySpec == nullptr) {
        return false;
    }
    KeyTarget target;
    // Setting this member alone is enough because the rows of fault scope touch no other. A new
    // fault row has to keep to that, or it would follow a null pointer.
    target.faults = &faults;
    keySpec->apply(target, item, *keySpec);
    return true;
}

// A board key waiting to be applied once the number of boards is known.
struct BoardEntry {
    std::string key;  // after "boardN."
    // Still holds the full key, `boardN.` included, so messages quote what was typed.
    Item item;
};

[[noreturn]] void unknownKey(const Item& item) {
    fail("unknown key " + quoted(item.key), item);
}

}  // namespace

bool FaultSettings::any() const {
    for (const auto& trigger : triggers) {
        // Compares the mode and not the chance, so a probability of 0, as in `fault.lost=0`,
        // counts as well.
        if (trigger.mode != Trigger::Mode::never) {
            return true;
        }
    }
    return false;
}

// Looks at the low 16 bits alone. A family code matches on the upper 12 of them and bit 2 then
// decides: 0x4230 gives two ADCs, 0x4234 one. In the product lines the low byte decides: 0x7342
// gives two, while 0x7343 falls through to one, as does an ID that matches nothing.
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

namespace {

// What the items say, gathered before any board is built: the number of boards is known
// only once every item is read.
struct Items {
    KeyTarget::Global global;
    bool reportByDefault = false;  // a key that turns the summary line on was set
    // Kept as items and not as finished settings, so that buildBoard can apply them to each board
    // before that board's own keys.
    std::vector<Item> globalFaults;
    // Entries keep the order they were written in, and buildBoard applies them in that order. A
    // board appears here with its first entry, so none of the vectors is empty.
    std::map<std::size_t, std::vector<BoardEntry>> boardEntries;
    std::set<std::string> seen;  // keys, board keys normalized (board01 = board1)
};

// One `key=value` item with blanks around key and value removed.
Item splitItem(std::string_view raw) {
    Item item{raw, {}, {}};
    // The first '=' splits the item and later ones belong to the value: `board0.name=a=b` gives
    // the name `a=b`.
    const auto equals = raw.find('=');
    if (equals == std::string_view::npos) {
        fail("missing '=' (items are key=value, separated by ';')", item);
    }
    item.key = trim(raw.substr(0, equals));
    item.value = trim(raw.substr(equals + 1));
    return item;
}

// A `boardN.KEY` item: N, and KEY after the dot. Nothing for any other key.
std::optional<std::pair<std::size_t, std::string_view>> boardKeyOf(const Item& item) {
    const auto key = item.key;
    // Asking for a digit after `board` leaves the global key `boards` to the other lookups. With a
    // digit there the key can only be meant for a board, so `board1` without a dot and
    // `board1x.name` are errors below and do not return nothing.
    if (key.substr(0, 5) != "board" || key.size() <= 5 || key[5] < '0' || key[5] > '9') {
        return std::nullopt;
    }
    const auto dot = key.find('.');
    const auto digits = key.substr(5, dot == std::string_view::npos ? dot : dot - 5);
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A number too large for size_t also ends here, as an unknown key, and does not reach the
    // range message below.
    if (dot == std::string_view::npos || error != std::errc{} ||
        end != digits.data() + digits.size()) {
        unknownKey(item);
    }
    if (n >= maxBoardCount) {
        fail(
            "board index " + std::to_string(n) + " outside 0.." + std::to_string(maxBoardCount - 1),
            item);
    }
    return std::pair{n, key.substr(dot + 1)};
}

// A fault key's value is checked when it is read, so that a bad value is reported even
// for a board that is never built.
void checkFault(std::string_view faultKey, const Item& item) {
    // The settings written here are thrown away; buildBoard applies the same item again to the
    // real ones.
    FaultSettings scratch;
    if (!applyFault(scratch, faultKey, item)) {
        unknownKey(item);
    }
}

// Reads one item into `items`: global keys at once, fault and board keys kept for the
// boards.
void readItem(const Item& item, Items& items) {
    // At most one of the two is set, since board keys start with `board` and entry keys with
    // `input.` or `drift.`.
    const auto board = boardKeyOf(item);
    const auto entry = entryKeyOf(item.key);
    if (entry && *entry >= entryCount) {
        fail("entry " + std::to_string(*entry) + " outside 0.." + std::to_string(entryCount - 1),
             item);
    }
    // input.03 and input.3 are one key, like board01 and board1.
    const std::string entryKey =
        entry ? std::string(item.key.substr(0, item.key.find('.'))) + ".N" : std::string();
    // For `input.03` entryKey is `input.N`, the name of the table row; cutting off the N and
    // adding the parsed 3 gives `input.3`. In the same way `board01.name` becomes `board1.name`.
    const std::string normalized =
        board   ? "board" + std::to_string(board->first) + "." + std::string(board->second)
        : entry ? entryKey.substr(0, entryKey.size() - 1) + std::to_string(*entry)
                : std::string(item.key);
    // insert tells whether the key was new. A repeated key is refused even with the same value,
    // but `fault.lost` and `board0.fault.lost` are different keys and may stand together.
    if (!items.seen.insert(normalized).second) {
        fail("duplicate key " + quoted(item.key), item);
    }
    if (board) {
        const auto [n, boardKey] = *board;
        // Stored before the key is known to exist. An unknown one is reported by buildBoard,
        // unless parseConfig has refused the whole board first because it does not exist.
        items.boardEntries[n].push_back({std::string(boardKey), item});
        if (boardKey.substr(0, 6) == "fault.") {
            checkFault(boardKey.substr(6), item);
            // Set whatever the value is, so even `board0.fault.lost=never` turns the summary line
            // on unless `report=0` is given.
            items.reportByDefault = true;
        } else if (const KeySpec* keySpec = findKey(KeyScope::board, boardKey)) {
            // The value itself is not parsed yet, because apply needs the draft that buildBoard
            // creates.
            items.reportByDefault = items.reportByDefault || keySpec->reportsByDefault;
        }
    } else if (const KeySpec* keySpec =
                   findKey(KeyScope::global, entry ? std::string_view(entryKey) : item.key)) {
        KeyTarget target;
        target.global = &items.global;
        items.global.entry = entry;
        // Values take effect here, before any board exists, so a global `fifo_capacity` also
        // reaches boards whose keys stand earlier in the text.
        keySpec->apply(target, item, *keySpec);
        items.reportByDefault = items.reportByDefault || keySpec->reportsByDefault;
    } else if (item.key.substr(0, 6) == "fault.") {
        checkFault(item.key.substr(6), item);
        items.globalFaults.push_back(item);
        items.reportByDefault = true;
    } else {
        unknownKey(item);
    }
}

// `name_len`: the name repeated to exactly that many bytes.
void repeatName(BoardSettings& settings, const KeyTarget::Board& draft) {
    const auto nameLength = draft.nameLength;
    if (!nameLength) {
        return;
    }
    // Repeating an empty name would never make it longer, and the loop below would not end. A
    // length of 0 is accepted and gives an empty name.
    if (settings.name.empty() && *nameLength > 0) {
        fail("name_len needs a non-empty name to repeat", *draft.nameLengthItem);
    }
    std::string repeated;
    repeated.reserve(*nameLength);
    // Appends whole copies until the length is reached and then cuts: `AB` with length 5 grows to
    // `ABABAB` and ends as `ABABA`. A length below the name's own shortens it, so `Bench` with 3
    // becomes `Ben`.
    while (repeated.size() < *nameLength) {
        repeated += settings.name;
    }
    repeated.resize(*nameLength);
    settings.name = std::move(repeated);
}

// Board n: the defaults, the global faults, then its own keys, which override them.
BoardSettings buildBoard(std::size_t n, const Items& items) {
    KeyTarget::Board draft;
    BoardSettings& settings = draft.settings;
    settings.name = "Simulated board " + std::to_string(n);
    settings.deviceId = n % 2 == 0 ? defaultEvenId : defaultOddId;
    settings.revision = defaultRevision;
    settings.fifoCapacity = items.global.fifoCapacity;
    // Applied before the board's own keys, so that a later write wins. With
    // `fault.lost=@3;board1.fault.lost=never`, board 1 ends up with `never` and the other boards
    // keep `@3`.
    for (const auto& item : items.globalFaults) {
        applyFault(settings.faults, item.key.substr(6), item);
    }
    if (const auto found = items.boardEntries.find(n); found != items.boardEntries.end()) {
        for (const auto& [key, item] : found->second) {
            if (const KeySpec* keySpec = findKey(KeyScope::board, key)) {
                KeyTarget target;
                target.board = &draft;
                keySpec->apply(target, item, *keySpec);
            } else if (key.substr(0, 6) == "fault.") {
                applyFault(settings.faults, std::string_view(key).substr(6), item);
            } else {
                unknownKey(item);
            }
        }
    }
    // Must follow the loop, so that an `id` key counts wherever it stands in the text. An explicit
    // `adcs` key beats what the ID says.
    settings.adcs = draft.adcs.value_or(adcsForDeviceId(settings.deviceId));
    repeatName(settings, draft);
    // settings is a reference into draft, so a plain return would copy the name and the pass
    // lists.
    return std::move(settings);
}

}  // namespace

Config parseConfig(std::string_view text) {
    Config config;
    Items items;
    items.global.config = &config;
    for (const auto raw : splitItems(text)) {
        // Skips blank pieces, so an empty text, a doubled ';' or one at the end is accepted and
        // changes nothing.
        if (!trim(raw).empty()) {
            readItem(splitItem(raw), items);
        }
    }
    // Has to wait for the last item, as `boards` may stand behind the board keys. Without this
    // check the keys of a board that is not built would be dropped silently. The map is sorted, so
    // the lowest such board is the one named.
    for (const auto& [board, entries] : items.boardEntries) {
        if (board >= items.global.boardCount) {
            fail("board " + std::to_string(board) +
                     " does not exist (boards=" + std::to_string(items.global.boardCount) + ")",
                 entries.front().item);
        }
    }
    // Boards are appended in index order, which keeps a board's place in the list equal to its N.
    for (std::size_t n = 0; n < items.global.boardCount; ++n) {
        config.boards.push_back(buildBoard(n, items));
    }
    // Without the key this is one less than the number of boards: two boards give 1 and none gives
    // -1. A given `highest_index` is taken as it is and not compared with the boards.
    config.highestIndex =
        items.global.highestIndex.value_or(static_cast<std::int32_t>(items.global.boardCount) - 1);
    // A given `report` decides, whichever value it has; otherwise the line is on if some item
    // asked for it by being set.
    config.report = items.global.report.value_or(items.reportByDefault);
    return config;
}

const std::vector<KeySpec>& keySpecs() {
    return keyTable;
}

namespace {

std::string valuesOf(const KeySpec& keySpec) {
    // The text wins over the bounds, for rows whose values a plain range cannot describe. Without
    // it `adcs` shows `1..2` and `depth_off.n` shows `-4294967295..4294967295`.
    if (!keySpec.values.empty()) {
        return std::string(keySpec.values);
    }
    return std::to_string(keySpec.min) + ".." + std::to_string(keySpec.max);
}

// Two cells a and b give `| a | b |` and a line break. Cells are copied as they are, so a '|' or a
// line break inside a text from keyTable would break the table.
std::string row(std::initializer_list<std::string_view> cells) {
    std::string line = "|";
    for (const auto cell : cells) {
        line += " ";
        line += cell;
        line += " |";
    }
    return line + "\n";
}

std::string code(std::string_view text) {
    return "`" + std::string(text) + "`";
}

}  // namespace

std::string keyTableMarkdown() {
    std::string table =
        row({"Key", "Default", "Values", "Meaning", "Example"}) + "|---|---|---|---|---|\n";
    for (const auto& keySpec : keyTable) {
        // Fault rows are left to faultTableMarkdown; the three general rows after the loop stand
        // for them here.
        if (keySpec.scope == KeyScope::fault) {
            continue;
        }
        // Puts back the `boardN.` that boardKeyOf takes off when reading, so the table shows the
        // key as it is typed.
        const std::string key = keySpec.scope == KeyScope::board
                                    ? "boardN." + std::string(keySpec.key)
                                    : std::string(keySpec.key);
        // The cells are views, some of them into temporary strings from code and valuesOf. Those
        // live until the end of this statement, and row has copied them by then.
        table += row(
            {code(key), keySpec.defaultValue, valuesOf(keySpec), keySpec.meaning, keySpec.example});
    }
    table += row({"`fault.KIND`", "never", triggerValues,
                  "when KIND strikes, for every board (see below)", "`fault.lost=0.01`"});
    table += row({"`fault.KIND.PARAM`", "see below", "see below", "a parameter of KIND",
                  "`fault.depth_off.n=-1`"});
    table += row({"`boardN.fault.KIND`, `boardN.fault.KIND.PARAM`", "the global setting",
                  "the same", "the same for board N only; overrides `fault.KIND` there",
                  "`board1.fault.stuck=always`"});
    return table;
}

std::string faultTableMarkdown() {
    std::string table =
        row({"Kind", "Effect in a struck pass", "Parameters", "Example"}) + "|---|---|---|---|\n";
    for (std::size_t i = 0; i < keyTable.size(); ++i) {
        const KeySpec& kind = keyTable[i];
        // A dot in a fault key marks a parameter, so this stops at the kinds alone.
        if (kind.scope != KeyScope::fault || kind.key.find('.') != std::string_view::npos) {
            continue;
        }
        std::string parameters;
        // Collects the rows right behind the kind, up to the next one without a dot: for `late` it
        // takes `late.at` and `late.us` and stops at `slow`. This relies on the order in keyTable;
        // a parameter moved behind another kind would be listed under that one.
        for (std::size_t j = i + 1; j < keyTable.size() && keyTable[j].scope == KeyScope::fault &&
                                    keyTable[j].key.find('.') != std::string_view::npos;
             ++j) {
            const KeySpec& parameter = keyTable[j];
            // Drops the kind, which already stands in the first cell, so `late.us` is shown as
            // `us`.
            const auto name = parameter.key.substr(parameter.key.find('.') + 1);
            parameters += (parameters.empty() ? "" : "; ") + code(name) + " (" +
                          valuesOf(parameter) + ", default " + std::string(parameter.defaultValue) +
                          "): " + std::string(parameter.meaning);
        }
        table += row(
            {code(kind.key), kind.meaning, parameters.empty() ? "none" : parameters, kind.example});
    }
    return table;
}

}  // namespace fifo::sim
