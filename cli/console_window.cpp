#include "cli/console_window.h"

#include <cerrno>
#include <system_error>
#include <utility>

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

ConsoleOutput::ConsoleOutput(std::FILE* out, PaneSelection panes, bool boardTagged)
    : out_(out),
      panes_(panes),
      boardTagged_(boardTagged),
      paneNamed_(boardTagged || panes.count() > 1) {}

void ConsoleOutput::pane(std::string_view tag, bool shown, std::string_view controlName,
                         std::string_view text) {
    if (!shown) {
        return;
    }
    if (text.starts_with(lineBreak)) {
        line(tag, controlName, {});
        text.remove_prefix(lineBreak.size());
    }
    line(tag, controlName, text);
}

void ConsoleOutput::line(std::string_view tag, std::string_view controlName,
                         std::string_view text) {
    pending_ += tag;
    if (paneNamed_) {
        pending_ += controlName;
        pending_ += '\t';
    }
    pending_ += text;
    pending_ += '\n';
}

void ConsoleOutput::appendPlain(std::string_view text) {
    pending_ += text;
    pending_ += '\n';
}

bool ConsoleOutput::flush() {
    if (!error_.empty()) {
        pending_.clear();
        return false;
    }
    errno = 0;
    bool ok = true;
    if (!pending_.empty()) {
        ok = std::fwrite(pending_.data(), 1, pending_.size(), out_) == pending_.size();
        pending_.clear();
    }
    ok = std::fflush(out_) == 0 && ok;
    if (!ok) {
        error_ = errno != 0 ? std::generic_category().message(errno) : "write error";
    }
    return ok;
}

std::string boardTag(int index) {
    return "B" + std::to_string(index) + "\t";
}

ConsoleWindow::ConsoleWindow(ConsoleOutput& out, PassSettings settings, std::string tag)
    : out_(out), settings_(settings), tag_(std::move(tag)) {}

void ConsoleWindow::clearDevices() {
    devices_.clear();
    selected_ = -1;
}

void ConsoleWindow::addDevice(std::string_view text) {
    const int index = deviceCount();
    devices_.emplace_back(text);
    const std::string tag = out_.boardTagged() ? boardTag(index) : tag_;
    out_.pane(tag, out_.panes().devices, "DeviceCombo", oneLine(text));
}

std::string ConsoleWindow::deviceEntry(int index) const {
    return index >= 0 && index < deviceCount() ? devices_[static_cast<std::size_t>(index)]
                                               : std::string();
}

void ConsoleWindow::appendVolts(std::string_view line) {
    out_.pane(tag_, out_.panes().readings, "VoltsList", line);
}

void ConsoleWindow::appendResults(std::string_view line) {
    out_.pane(tag_, out_.panes().results, "Memo1", line);
}

void ConsoleWindow::appendTrace(std::string_view line) {
    out_.pane(tag_, out_.panes().trace, "Memo2", line);
}

}  // namespace fifo::cli
