#pragma once

// Limits on the readings: what a fixture feeds each entry, as a test engineer writes it
// in a CSV file, and the verdict of one reading against it. Volts throughout.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fifo::limits {

// The input mode a row applies to; `both` is the CSV's empty mode.
enum class Mode { both, singleEnded, differential };

struct Row {
    int entry = 0;  // 0 to 15, the index that the entry lines show
    Mode mode = Mode::both;
    // A reading on a limit is in limits; low <= high.
    double low = 0;
    double high = 0;
    // A band inside [low, high]; a reading outside it but inside the limits is marginal.
    std::optional<double> marginalLow;
    std::optional<double> marginalHigh;
    std::optional<double> nominal;
    std::uint64_t line = 0;  // its line in the file; 0 when taken from a record

    // The row's figures; `line` is where it was read from, not what it says.
    bool sameLimits(const Row& other) const;
};

struct Limits {
    std::string path;    // the file as the operator named it
    std::string sha256;  // lower-case hexadecimal SHA-256 of the file's bytes
    // In the file's order; no two rows apply to one entry in one mode.
    std::vector<Row> rows;

    // The row that applies to `entry` in the given input mode; nullptr: not checked.
    const Row* find(int entry, bool differential) const;
    // The same limits in force: the same file content and the same rows.
    bool sameLimits(const Limits& other) const;
};

enum class Verdict { unchecked, inLimits, marginal, out };

// A reading against its row: nullptr -> unchecked; NaN with a row -> out; outside
// [low, high] -> out; below marginalLow or above marginalHigh, where given -> marginal;
// otherwise in limits.
Verdict classify(const Row* row, double volts);

// The results pane's line for a reading out of limits, in the entry line's number
// format and decimal separator:
// "Limit, entry  3:  1.2500000 V outside  1.2000000 to  1.2400000 V".
std::string limitLine(int entry, double volts, const Row& row);
// Every such line starts with this.
inline constexpr std::string_view limitLineStart = "Limit, entry ";

// A limits file read, or why it cannot be used: "FILE:LINE: what is wrong", or
// "FILE: what is wrong" when the fault has no line.
struct Loaded {
    std::optional<Limits> limits;
    std::string error;
};

// The CSV text of a limits file named `path` (RFC 4180, UTF-8, a header row naming the
// columns in any order; lines starting with '#' and blank lines ignored).
Loaded parseLimits(std::string_view text, std::string_view path);
// The largest limits file read; a larger one (or a device without end) is refused.
inline constexpr std::size_t maxLimitsFileBytes = std::size_t{16} << 20;
// Reads the file, then parseLimits.
Loaded loadLimits(const std::string& path);
// The same for a file named by a path of the platform's own (on Windows a UTF-16 one, which
// any file name can be), shown and kept as `path` (UTF-8).
Loaded loadLimits(const std::filesystem::path& file, const std::string& path);

// What makes rows unusable as limits (taken from a record written by hand, say): the
// same rules as the file's, without its lines; empty when they are sound.
std::string rowsFault(const std::vector<Row>& rows);

// SHA-256 of `bytes`, lower-case hexadecimal (the platform's own implementation).
std::string sha256Hex(std::string_view bytes);

// The CSV's name of a mode: "", "single-ended" or "differential".
std::string_view modeName(Mode mode);
std::optional<Mode> modeFromName(std::string_view name);

}  // namespace fifo::limits
