/*
 * Turns the CSV text of a limits file into checked rows and judges readings against them. The
 * bytes are read, split into records, and the first record that is neither comment nor blank
 * becomes the header, whose column order decides how later ones are converted. Helpers report a
 * fault by throwing LimitsError, which parseLimits and rowsFault catch and turn into text. Rows
 * that did not come from a file get the same checks through rowsFault. With sound rows, find picks
 * the one for an entry and input mode, classify judges a reading by it, and limitLine words the
 * result.
 */
#include "limits/limits.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/decimal_separator.h"
#include "common/text_format.h"
#include "common/visible_text.h"

namespace fifo::limits {

namespace {

constexpr int lastEntry = 15;

// The order must match columnNames: headerOf casts a name's index to a Column, and rowOf casts it
// back to get the name for a message.
enum class Column { entry, low, high, marginalLow, marginalHigh, nominal, mode };
constexpr std::array<std::string_view, 7> columnNames = {
    "entry", "low", "high", "marginal_low", "marginal_high", "nominal", "mode"};

// One CSV record: its cells and the file line it starts on.
struct CsvRecord {
    std::vector<std::string> cells;
    std::uint64_t line = 0;
    bool comment = false;  // starts with '#'
};

// Thrown by the parsing and checking helpers. It does not derive from std::exception, so a handler
// has to name it; loadLimits also builds it directly to have located word a fault.
struct LimitsError {
    std::uint64_t line = 0;  // 0: the fault has no line
    std::string what;
};

// Splits RFC 4180 text into records; a quoted cell may hold commas, doubled quotes and
// line breaks. CRLF and LF both end a record.
class CsvSplitter {
  public:
    explicit CsvSplitter(std::string_view text) : text_(text) {}

    // Fills `out` with the record at pos_ and moves past its line end. Text that ends in a line
    // break yields no extra record after it, while a trailing comma does yield a last empty cell:
    // "a," gives "a" and "".
    bool next(CsvRecord& out) {
        if (pos_ >= text_.size()) {
            return false;
        }
        out.cells.clear();
        out.line = line_;
        // A '#' counts here as the very first character of a record; after a blank or inside a
        // cell it is ordinary text.
        out.comment = text_[pos_] == '#';
        if (out.comment) {
            skipLine();
            return true;
        }
        std::string cell;
        bool quotedCell = false;
        while (true) {
            if (pos_ >= text_.size()) {
                out.cells.push_back(finish(cell, quotedCell));
                return true;
            }
            const char c = text_[pos_];
            // A quote opens a quoted cell when nothing but blanks precede it, and those blanks are
            // dropped. Later in an unquoted cell, as in 5"x, it is kept as a plain character.
            if (c == '"' && onlyBlanks(cell) && !quotedCell) {
                cell.clear();
                quotedCell = true;
                ++pos_;
                readQuoted(cell, out.line);
            } else if (c == ',') {
                out.cells.push_back(finish(cell, quotedCell));
                cell.clear();
                quotedCell = false;
                ++pos_;
            } else if (c == '\n' || (c == '\r' && next(pos_ + 1) == '\n')) {
                pos_ += c == '\r' ? 2 : 1;
                // out.line was taken before this, so a record spread over several lines by a
                // quoted cell is still named by its first line.
                ++line_;
                out.cells.push_back(finish(cell, quotedCell));
                return true;
            } else {
                // After the closing quote, blanks up to the next comma or line end are skipped and
                // anything else is refused, so "1.2"5 cannot pass as a number.
                if (quotedCell && c != ' ' && c != '\t') {
                    throw LimitsError{out.line, "text after a quoted cell's closing quote"};
                }
                if (!quotedCell) {
                    cell.push_back(c);
                }
                ++pos_;
            }
        }
    }

  private:
    // Gives '\0' past the end, so looking one character ahead from the last one needs no bounds
    // check at the call.
    char next(std::size_t at) const { return at < text_.size() ? text_[at] : '\0'; }

    void skipLine() {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
        ++line_;
    }

    // Starts just after the opening quote and leaves pos_ just after the closing one. The text
    // a""b" puts a"b in the cell: a doubled quote stands for one, a single one ends it. Reaching
    // the end of the text first is reported at the record's first line, as the end of the file
    // would say little about where the quote was left open.
    void readQuoted(std::string& cell, std::uint64_t startLine) {
        while (true) {
            if (pos_ >= text_.size()) {
                throw LimitsError{startLine, "a quoted cell has no closing quote"};
            }
            const char c = text_[pos_++];
            if (c == '"') {
                if (next(pos_) == '"') {
                    cell.push_back('"');
                    ++pos_;
                } else {
                    return;
                }
            } else {
                // Line breaks inside quotes belong to the cell but still count, or every later
                // record would be reported on too low a line.
                line_ += c == '\n' ? 1 : 0;
                cell.push_back(c);
            }
        }
    }

    static bool onlyBlanks(const std::string& s) {
        return s.find_first_not_of(" \t") == std::string::npos;
    }

    // Unquoted cells lose the blanks around them, which a hand-edited file often has.
    static std::string finish(const std::string& cell, bool quoted) {
        // Blanks inside quotes are kept, so a quoted " 1.2" later fails as a number, where the
        // same cell unquoted is trimmed and accepted.
        if (quoted) {
            return cell;
        }
        const std::size_t first = cell.find_first_not_of(" \t");
        if (first == std::string::npos) {
            return {};
        }
        const std::size_t last = cell.find_last_not_of(" \t\r");
        return cell.substr(first, last - first + 1);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint64_t line_ = 1;
};

// A row of nothing but commas is blank too, so the empty rows a spreadsheet may export after its
// data are skipped rather than refused for an empty entry.
bool blank(const CsvRecord& r) {
    for (const std::string& cell : r.cells) {
        if (cell.find_first_not_of(" \t\r") != std::string::npos) {
            return false;
        }
    }
    return true;
}

std::string inQuotes(std::string_view text) {
    return "\"" + common::visibleText(text) + "\"";
}

// A finite number in the C locale's form ("1.25", "-0.5", "1e-3"); a leading '+' is
// taken, as spreadsheets write it.
double numberOf(std::string_view cell, std::string_view column, std::uint64_t line) {
    std::string_view digits = cell;
    // from_chars takes a leading '-' but not a '+', so the plus is removed first. The message
    // still quotes the cell as written.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check refuses trailing text such as "1.25V", of which from_chars would take the
    // 1.25. The finite check is needed because from_chars also reads "inf" and "nan".
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
        !std::isfinite(value)) {
        throw LimitsError{line, std::string(column) + " " + inQuotes(cell) + " is not a number"};
    }
    return value;
}

// The whole cell must be digits in range: "3" and "03" both give 3, while "3.0", "+3", "-1" and
// "16" are refused.
int entryOf(std::string_view cell, std::uint64_t line) {
    int value = -1;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (cell.empty() || error != std::errc{} || end != cell.data() + cell.size() || value < 0 ||
        value > lastEntry) {
        throw LimitsError{line, "entry " + inQuotes(cell) + " is not a whole number from 0 to " +
                                    std::to_string(lastEntry)};
    }
    return value;
}

// The shortest text that reads back as `v`, in the C locale's form.
std::string volts(double v) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room and its error code is not looked at.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
    return std::string(buffer.data(), result.ptr) + " V";
}

// Decides whether some input mode would find both rows. Single-ended and differential do not
// clash, so an entry may have one row of each.
bool overlaps(Mode a, Mode b) {
    return a == Mode::both || b == Mode::both || a == b;
}

std::string rowName(const Row& row) {
    std::string name = "entry " + std::to_string(row.entry);
    if (row.mode != Mode::both) {
        name += " (" + std::string(modeName(row.mode)) + ")";
    }
    return name;
}

// Expects finite figures: a NaN would fail every comparison here and so raise no fault. numberOf
// and rowsFault refuse it beforehand. Equal figures pass, so low may equal high and a marginal
// bound may lie on a limit.
void checkRow(const Row& row) {
    const std::uint64_t line = row.line;
    if (row.low > row.high) {
        throw LimitsError{line, "low " + volts(row.low) + " is above high " + volts(row.high)};
    }
    for (const auto& [name, value] : {std::pair{"marginal_low", row.marginalLow},
                                      std::pair{"marginal_high", row.marginalHigh}}) {
        if (value && (*value < row.low || *value > row.high)) {
            throw LimitsError{line, std::string(name) + " " + volts(*value) +
                                        " is outside the limits " + volts(row.low) + " to " +
                                        volts(row.high)};
        }
    }
    // Each bound can lie inside the limits and the pair still be crossed: with limits 1 to 2, a
    // marginal_low of 1.8 and a marginal_high of 1.2 pass the loop above and are stopped here.
    if (row.marginalLow && row.marginalHigh && *row.marginalLow > *row.marginalHigh) {
        throw LimitsError{line, "marginal_low " + volts(*row.marginalLow) +
                                    " is above marginal_high " + volts(*row.marginalHigh)};
    }
}

// No two rows for one entry in one mode; both modes overlap each.
void checkOverlap(const std::vector<Row>& earlierRows, const Row& row) {
    // Accepted rows number at most 32, two modes for each of 16 entries, so a plain scan for each
    // new row costs little.
    for (const Row& earlier : earlierRows) {
        if (earlier.entry == row.entry && overlaps(earlier.mode, row.mode)) {
            std::string where =
                earlier.line != 0 ? ", on line " + std::to_string(earlier.line) : "";
            throw LimitsError{row.line, rowName(row) + " has a row already" + where + " (" +
                                            rowName(earlier) + ")"};
        }
    }
}

// The header's column for each cell position, or why the header is wrong.
std::vector<Column> headerOf(const CsvRecord& header) {
    std::vector<Column> columns;
    std::array<bool, columnNames.size()> seen{};
    for (const std::string& cell : header.cells) {
        std::size_t i = 0;
        // Names must match exactly, including case. An empty header cell, such as a trailing comma
        // makes, matches no name and is refused as unknown.
        while (i < columnNames.size() && columnNames[i] != cell) {
            ++i;
        }
        if (i == columnNames.size()) {
            throw LimitsError{header.line, "unknown column " + inQuotes(cell) +
                                               " (the columns are entry, low, high, marginal_low, "
                                               "marginal_high, nominal and mode)"};
        }
        if (seen[i]) {
            throw LimitsError{header.line, "the column " + inQuotes(cell) + " is named twice"};
        }
        seen[i] = true;
        columns.push_back(static_cast<Column>(i));
    }
    // The other columns may be missing altogether; their fields then keep the defaults of Row.
    for (const Column required : {Column::entry, Column::low, Column::high}) {
        if (!seen[static_cast<std::size_t>(required)]) {
            throw LimitsError{header.line,
                              "the header has no " +
                                  inQuotes(columnNames[static_cast<std::size_t>(required)]) +
                                  " column"};
        }
    }
    return columns;
}

Row rowOf(const CsvRecord& r, const std::vector<Column>& columns) {
    // Surplus cells are accepted while they are empty, as padding after the last column. One with
    // content has no column to belong to, so the row is refused instead of dropping a figure
    // unnoticed.
    for (std::size_t i = columns.size(); i < r.cells.size(); ++i) {
        if (!r.cells[i].empty()) {
            throw LimitsError{r.line, "the row has " + std::to_string(r.cells.size()) +
                                          " cells, the header names " +
                                          std::to_string(columns.size()) + " columns"};
        }
    }
    Row row;
    row.line = r.line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string empty;
        // A row shorter than the header reads as if its missing cells were empty, which is a fault
        // for entry, low and high and harmless for the rest.
        const std::string& cell = i < r.cells.size() ? r.cells[i] : empty;
        const Column column = columns[i];
        const std::string_view name = columnNames[static_cast<std::size_t>(column)];
        const bool required =
            column == Column::entry || column == Column::low || column == Column::high;
        if (cell.empty()) {
            if (required) {
                throw LimitsError{r.line, std::string(name) + " is empty"};
            }
            // An empty optional cell leaves the default of Row in place: no marginal bound, no
            // nominal, or both modes.
            continue;
        }
        switch (column) {
            case Column::entry:
                row.entry = entryOf(cell, r.line);
                break;
            case Column::low:
                row.low = numberOf(cell, name, r.line);
                break;
            case Column::high:
                row.high = numberOf(cell, name, r.line);
                break;
            case Column::marginalLow:
                row.marginalLow = numberOf(cell, name, r.line);
                break;
            case Column::marginalHigh:
                row.marginalHigh = numberOf(cell, name, r.line);
                break;
            case Column::nominal:
                row.nominal = numberOf(cell, name, r.line);
                break;
            case Column::mode: {
                const auto mode = modeFromName(cell);
                if (!mode) {
                    throw LimitsError{r.line, "mode " + inQuotes(cell) +
                                                  " is not single-ended, differential or empty"};
                }
                row.mode = *mode;
                break;
            }
        }
    }
    // The figures are compared once all cells are in, since the columns may come in any order and
    // low may be read after high.
    checkRow(row);
    return row;
}

Limits parse(std::string_view text) {
    // A spreadsheet's byte order mark.
    if (text.starts_with("\xEF\xBB\xBF")) {
        // Left in, the mark would become part of the first header cell, and "entry" would be
        // refused as an unknown column.
        text.remove_prefix(3);
    }
    CsvSplitter splitter(text);
    CsvRecord record;
    std::optional<std::vector<Column>> columns;
    Limits limits;
    while (splitter.next(record)) {
        if (record.comment || blank(record)) {
            continue;
        }
        if (!columns) {
            columns = headerOf(record);
            continue;
        }
        Row row = rowOf(record, *columns);
        // The row is checked before it is added, or it would overlap with itself.
        checkOverlap(limits.rows, row);
        limits.rows.push_back(std::move(row));
    }
    // Reached when the text is empty or holds just comments and blank lines. A header with no rows
    // below it is accepted and gives limits that check no entry.
    if (!columns) {
        throw LimitsError{0, "no header row (entry,low,high,...)"};
    }
    return limits;
}

std::string located(std::string_view path, const LimitsError& e) {
    std::string text = common::visibleText(path);
    if (e.line != 0) {
        text += ":" + std::to_string(e.line);
    }
    return text + ": " + e.what;
}

}  // namespace

// Returns the first fault in row order. Range and finiteness are tested here because these rows
// skipped entryOf and numberOf, and they come first because checkRow relies on finite figures.
std::string rowsFault(const std::vector<Row>& rows) {
    try {
        std::vector<Row> earlier;
        for (const Row& row : rows) {
            if (row.entry < 0 || row.entry > lastEntry) {
                throw LimitsError{row.line, "entry " + std::to_string(row.entry) +
                                                " is not a whole number from 0 to " +
                                                std::to_string(lastEntry)};
            }
            if (!std::isfinite(row.low) || !std::isfinite(row.high) ||
                (row.marginalLow && !std::isfinite(*row.marginalLow)) ||
                (row.marginalHigh && !std::isfinite(*row.marginalHigh)) ||
                (row.nominal && !std::isfinite(*row.nominal))) {
                throw LimitsError{row.line, rowName(row) + " has a limit that is not a number"};
            }
            checkRow(row);
            checkOverlap(earlier, row);
            earlier.push_back(row);
        }
    } catch (const LimitsError& e) {
        return e.what;
    }
    return {};
}

bool Row::sameLimits(const Row& o) const {
    // Figures are compared exactly, without tolerance. Two absent optional figures are equal; an
    // absent one differs from any given one.
    return entry == o.entry && mode == o.mode && low == o.low && high == o.high &&
           marginalLow == o.marginalLow && marginalHigh == o.marginalHigh && nominal == o.nominal;
}

// Returning the first match is enough because parse refuses overlapping rows; rows set by other
// means need to have passed rowsFault for that to hold. The pointer goes into `rows` and is
// invalid once that vector is changed or destroyed.
const Row* Limits::find(int entry, bool differential) const {
    const Mode mode = differential ? Mode::differential : Mode::singleEnded;
    for (const Row& row : rows) {
        if (row.entry == entry && (row.mode == Mode::both || row.mode == mode)) {
            return &row;
        }
    }
    return nullptr;
}

bool Limits::sameLimits(const Limits& o) const {
    // The path is left out, so a copy of the file elsewhere compares equal. The hash covers
    // comments and spacing as well, so editing those makes the limits differ even with the same
    // rows.
    if (sha256 != o.sha256 || rows.size() != o.rows.size()) {
        return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].sameLimits(o.rows[i])) {
            return false;
        }
    }
    return true;
}

// The limits are tested before the marginal band, so a reading outside both is out. With limits
// 1.20 to 1.24 and marginalLow 1.21, a reading of 1.20 is marginal, 1.21 is in limits and 1.25 is
// out.
Verdict classify(const Row* row, double volts) {
    if (row == nullptr) {
        return Verdict::unchecked;
    }
    // NaN fails both comparisons, so it is out.
    if (!(volts >= row->low && volts <= row->high)) {
        return Verdict::out;
    }
    if ((row->marginalLow && volts < *row->marginalLow) ||
        (row->marginalHigh && volts > *row->marginalHigh)) {
        return Verdict::marginal;
    }
    return Verdict::inLimits;
}

// Takes the row by reference, so an entry without a row must be sorted out before the call; a
// verdict of out from classify implies there was one.
std::string limitLine(int entry, double volts, const Row& row) {
    const std::string& separator = common::decimalSeparator();
    std::string line(limitLineStart);
    common::appendDec(line, entry, 1, 2);
    line += ": ";
    common::appendFixed(line, volts, 10, 7, separator);
    line += " V outside ";
    common::appendFixed(line, row.low, 10, 7, separator);
    line += " to ";
    common::appendFixed(line, row.high, 10, 7, separator);
    line += " V";
    return line;
}

Loaded parseLimits(std::string_view text, std::string_view path) {
    Loaded loaded;
    try {
        Limits limits = parse(text);
        limits.path = std::string(path);
        // The hash is taken over the text as passed in, with any byte order mark, since parse
        // strips the mark from its own view. It is reached after parsing succeeds, so a refused
        // file sets `error` and leaves `limits` empty.
        limits.sha256 = sha256Hex(text);
        loaded.limits = std::move(limits);
    } catch (const LimitsError& e) {
        loaded.error = located(path, e);
    }
    return loaded;
}

Loaded loadLimits(const std::string& path) {
    return loadLimits(std::filesystem::path(path), path);
}

Loaded loadLimits(const std::filesystem::path& file, const std::string& path) {
    // A directory opens as a stream on some systems and its first read then throws.
    std::error_code statusError;
    // The error code overload does not throw; for a missing file it returns false, and the failed
    // open below then reports the reason.
    if (std::filesystem::is_directory(file, statusError)) {
        return Loaded{std::nullopt,
                      located(path, LimitsError{0, "is a directory, not a limits file"})};
    }
    // Binary mode keeps line ends as they are on every platform, so the hash matches the file's
    // bytes.
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        // errno is read straight after the failed open, before another call can overwrite it.
        const std::error_code code(errno, std::generic_category());
        return Loaded{std::nullopt,
                      located(path, LimitsError{0, "cannot be opened: " + code.message()})};
    }
    std::string text;
    try {
        // The library's file buffer throws on a read error whatever the stream's mask.
        // A device without end (/dev/zero) or a file far beyond any limits file is not
        // read to its end: 32 rows of a few dozen bytes, or a spreadsheet's export of
        // them, fit many times in the bound.
        std::array<char, 64 * 1024> chunk{};
        // The last chunk is usually short, which makes read fail although bytes arrived; gcount
        // keeps them. A file of 100 KiB gives 65536 bytes, then 36864 with a failed read, then 0,
        // which ends the loop.
        while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
            text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
            // Tested after each chunk, so `text` outgrows the bound by at most one chunk before
            // the file is refused. A file of exactly 16 MiB still passes.
            if (text.size() > maxLimitsFileBytes) {
                return Loaded{
                    std::nullopt,
                    located(path, LimitsError{0, "is larger than " +
                                                     std::to_string(maxLimitsFileBytes >> 20) +
                                                     " MiB: not a limits file"})};
            }
        }
    } catch (const std::ios_base::failure& e) {
        return Loaded{std::nullopt,
                      located(path, LimitsError{0, std::string("cannot be read: ") + e.what()})};
    }
    // Reaching the end also leaves the stream failed, so badbit is what tells a read error from a
    // normal end.
    if (in.bad()) {
        return Loaded{std::nullopt, located(path, LimitsError{0, "cannot be read"})};
    }
    return parseLimits(text, path);
}

std::string_view modeName(Mode mode) {
    switch (mode) {
        case Mode::singleEnded:
            return "single-ended";
        case Mode::differential:
            return "differential";
        case Mode::both:
            // `both` shares the empty name returned at the end, the same text as an empty mode
            // cell.
            break;
    }
    return "";
}

// Compares against modeName, so the spellings are kept in one place. The match is exact, and an
// empty name gives `both`.
std::optional<Mode> modeFromName(std::string_view name) {
    for (const Mode mode : {Mode::both, Mode::singleEnded, Mode::differential}) {
        if (name == modeName(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

}  // namespace fifo::limits
