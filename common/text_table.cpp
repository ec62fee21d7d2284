/*
 * Stores rows of cells and lays them out as aligned text lines. The header becomes row 0 and fixes
 * the column count for each later row. row() stores its cells as they will be displayed, so text()
 * can measure the stored strings directly; it measures all rows before writing, because the last
 * row may hold the widest cell.
 */
#include "common/text_table.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "common/visible_text.h"

namespace fifo::common {

namespace {

// Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
std::size_t width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
    }));
}

}  // namespace

TextTable::TextTable(std::vector<std::string> header, std::vector<bool> rightAligned)
    : rightAligned_(std::move(rightAligned)) {
    // Columns without a flag become left-aligned and surplus flags are dropped. The header's size
    // is taken here, before the next line moves the header away.
    rightAligned_.resize(header.size(), false);
    rows_.push_back(std::move(header));
}

void TextTable::row(std::vector<std::string> cells) {
    // A short row gains empty cells and a long one loses its surplus, so text() can index widths
    // and flags by column.
    cells.resize(rows_.front().size());
    for (std::string& cell : cells) {
        if (!isVisible(cell)) {
            cell = visibleText(cell);
        }
    }
    rows_.push_back(std::move(cells));
}

std::string TextTable::text(const std::string& indent) const {
    std::vector<std::size_t> widths(rows_.front().size(), 0);
    for (const auto& cells : rows_) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            widths[c] = std::max(widths[c], width(cells[c]));
        }
    }
    std::string out;
    for (const auto& cells : rows_) {
        std::string line = indent;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const std::string pad(widths[c] - width(cells[c]), ' ');
            line += c == 0 ? "" : "  ";
            line += rightAligned_[c] ? pad + cells[c] : cells[c] + pad;
        }
        // For a line of blanks only, find_last_not_of returns npos; npos + 1 wraps to 0 and the
        // whole line, indent included, is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

}  // namespace fifo::common
