#pragma once

#include <string>
#include <vector>

namespace fifo::common {

// A table of text for a terminal: columns as wide as their widest cell (counted in
// characters, so UTF-8 names line up), two blanks apart, numbers right-aligned. Cells
// are shown as visibleText shows them, so that a name's controls neither act on the
// terminal nor split a row, and the widths are those of what is shown.
class TextTable {
  public:
    // `rightAligned[i]`: column i holds numbers.
    TextTable(std::vector<std::string> header, std::vector<bool> rightAligned);

    void row(std::vector<std::string> cells);
    // Each line starts with `indent` and ends with LF; no blanks at a line's end.
    std::string text(const std::string& indent) const;

  private:
    std::vector<std::vector<std::string>> rows_;
    std::vector<bool> rightAligned_;
};

}  // namespace fifo::common
