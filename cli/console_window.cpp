#include "cli/console_window.h"

namespace fifo::cli {

namespace {

constexpr std::string_view lineBreak = "\r\n";
// UTF-8 of U+240D SYMBOL FOR CARRIAGE RETURN and U+240A SYMBOL FOR LINE FEED.
constexpr std::string_view crSymbol = "\xE2\x90\x8D";
constexpr std::string_view lfSymbol = "\xE2\x90\x8A";

// A device entry on one output line: a board name is the library's, and a line break
// inside it would start a line without the pane's prefix.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r') {
            out += crSymbol;
        } else if (c == '\n') {
            out += lfSymbol;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

ConsoleWindow::ConsoleWindow(std::FILE* out, PaneSelection panes, ConsoleSettings settings)
    : out_(out), panes_(panes), prefixed_(panes.count() > 1), settings_(settings) {}

void ConsoleWindow::clearDevices() {
    devices_.clear();
    selected_ = -1;
}

void ConsoleWindow::addDevice(std::string_view text) {
    devices_.emplace_back(text);
    if (panes_.devices) {
        line("DeviceCombo", oneLine(text));
    }
}

std::string ConsoleWindow::deviceEntry(int index) const {
    return index >= 0 && index < deviceCount() ? devices_[static_cast<std::size_t>(index)]
                                               : std::string();
}

void ConsoleWindow::appendVolts(std::string_view line) {
    print(panes_.readings, "VoltsList", line);
}

void ConsoleWindow::appendResults(std::string_view line) {
    print(panes_.results, "Memo1", line);
}

void ConsoleWindow::appendTrace(std::string_view line) {
    print(panes_.trace, "Memo2", line);
}

void ConsoleWindow::appendPlain(std::string_view text) {
    pending_ += text;
    pending_ += '\n';
}

void ConsoleWindow::print(bool shown, std::string_view controlName, std::string_view text) {
    if (!shown) {
        return;
    }
    if (text.starts_with(lineBreak)) {
        line(controlName, {});
        text.remove_prefix(lineBreak.size());
    }
    line(controlName, text);
}

void ConsoleWindow::line(std::string_view controlName, std::string_view text) {
    if (prefixed_) {
        pending_ += controlName;
        pending_ += '\t';
    }
    pending_ += text;
    pending_ += '\n';
}

bool ConsoleWindow::flush() {
    bool ok = true;
    if (!pending_.empty()) {
        ok = std::fwrite(pending_.data(), 1, pending_.size(), out_) == pending_.size();
        pending_.clear();
    }
    return std::fflush(out_) == 0 && ok;
}

}  // namespace fifo::cli
