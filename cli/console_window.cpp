/*
 * Turns the texts a board's window receives into tagged output lines and gathers them in memory
 * until they are written. ConsoleWindow passes a text straight to the shared ConsoleOutput or,
 * while holding, formats it into its own held_, which release() adds in one piece. Threads that
 * add lines meet the flushing thread at mutex_, which guards pending_ and error_. flush() and
 * discard() empty pending_ and then wake the threads that wait for room.
 */
#include "cli/console_window.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "common/visible_text.h"

namespace fifo::cli {

namespace {

constexpr std::string_view lineBreak = "\r\n";

}  // namespace

// The constructing thread is taken as the one that flushes, so construct this on the thread that
// will call flush(). Device entries are not part of count(), so they do not switch the pane names
// on.
ConsoleOutput::ConsoleOutput(std::FILE* out, PaneSelection panes, bool boardTagged)
    : out_(out),
      panes_(panes),
      boardTagged_(boardTagged),
      paneNamed_(boardTagged || panes.count() > 1),
      flusher_(std::this_thread::get_id()) {}

void ConsoleOutput::pane(std::string_view tag, bool shown, std::string_view controlName,
                         std::string_view text) {
    if (!shown) {
        return;
    }
    std::string lines;
    formatPane(lines, tag, shown, controlName, text);
    appendLines(lines);
}

// Needs no lock: it reads fields fixed at construction and writes to the caller's string. With tag
// "B3\t" and named panes, "\r\nabc" for Memo1 gives "B3\tMemo1\t\n" and then "B3\tMemo1\tabc\n".
void ConsoleOutput::formatPane(std::string& lines, std::string_view tag, bool shown,
                               std::string_view controlName, std::string_view text) const {
    if (!shown) {
        return;
    }
    if (text.starts_with(lineBreak)) {
        line(lines, tag, controlName, {});
        text.remove_prefix(lineBreak.size());
    }
    line(lines, tag, controlName, text);
}

void ConsoleOutput::line(std::string& into, std::string_view tag, std::string_view controlName,
                         std::string_view text) const {
    into += tag;
    if (paneNamed_) {
        into += controlName;
        into += '\t';
    }
    into += text;
    into += '\n';
}

void ConsoleOutput::appendLines(std::string& lines) {
    if (lines.empty()) {
        return;
    }
    std::unique_lock lock(mutex_);
    // The flushing thread must not wait here, since it would be waiting for its own flush().
    if (std::this_thread::get_id() != flusher_) {
        // The size is tested before the lines are added, so one large piece may still take
        // pending_ past maxPending.
        written_.wait(lock, [this] { return pending_.size() < maxPending; });
    }
    if (pending_.empty()) {
        // Swapping spares a copy of the whole piece when nothing else is waiting.
        pending_.swap(lines);
    } else {
        pending_ += lines;
    }
    lines.clear();
}

void ConsoleOutput::appendPlain(std::string_view text) {
    const std::lock_guard lock(mutex_);
    pending_ += text;
    pending_ += '\n';
}

bool ConsoleOutput::hasPending() const {
    const std::lock_guard lock(mutex_);
    return !pending_.empty();
}

void ConsoleOutput::discard() {
    {
        const std::lock_guard lock(mutex_);
        pending_.clear();
    }
    // Without this, threads waiting for room would sleep on although pending_ is empty again.
    written_.notify_all();
}

std::string ConsoleOutput::error() const {
    const std::lock_guard lock(mutex_);
    return error_;
}

bool ConsoleOutput::flush() {
    std::string out;
    // An earlier flush failed: nothing more is written. Only flush() sets error_, and
    // only the output's own thread flushes, so one look at it serves.
    bool failed = false;
    {
        const std::lock_guard lock(mutex_);
        // Taken even after an earlier failure, so that waiting threads can go on; the text is then
        // dropped.
        out.swap(pending_);
        failed = !error_.empty();
    }
    written_.notify_all();
    if (failed) {
        return false;
    }
    // Written without the lock: the boards' threads go on adding lines meanwhile.
    errno = 0;
    bool ok = true;
    if (!out.empty()) {
        ok = std::fwrite(out.data(), 1, out.size(), out_) == out.size();
    }
    // fflush stands first in the expression so that it runs even after a short write.
    ok = std::fflush(out_) == 0 && ok;
    if (!ok) {
        // A non-empty error_ is also the mark of a failed stream, so a failure that leaves errno
        // at 0 gets a fixed text.
        const std::string reason =
            errno != 0 ? std::generic_category().message(errno) : "write error";
        const std::lock_guard lock(mutex_);
        error_ = reason;
    }
    return ok;
}

std::string boardTag(int index) {
    return "B" + std::to_string(index) + "\t";
}

ConsoleWindow::ConsoleWindow(ConsoleOutput& out, common::PassSettings settings, std::string tag)
    : out_(out), settings_(settings), tag_(std::move(tag)) {}

void ConsoleWindow::clearDevices() {
    devices_.clear();
    selected_ = -1;
}

void ConsoleWindow::addDevice(std::string_view text) {
    // Read before the entry is added, so the first device gets index 0 and, in a run of several
    // boards, the tag "B0\t".
    const int index = deviceCount();
    devices_.emplace_back(text);
    const std::string tag = out_.boardTagged() ? boardTag(index) : tag_;
    // A board name is the library's: shown on one line, with nothing in it that acts on
    // the terminal, and kept as it is for the record.
    out_.pane(tag, out_.panes().devices, "DeviceCombo", common::visibleText(text));
}

std::string ConsoleWindow::deviceEntry(int index) const {
    return index >= 0 && index < deviceCount() ? devices_[static_cast<std::size_t>(index)]
                                               : std::string();
}

void ConsoleWindow::appendVolts(std::string_view line) {
    pane(out_.panes().readings, "VoltsList", line);
}

void ConsoleWindow::appendResults(std::string_view line) {
    pane(out_.panes().results, "Memo1", line);
}

void ConsoleWindow::appendTrace(std::string_view line) {
    pane(out_.panes().trace, "Memo2", line);
}

void ConsoleWindow::pane(bool shown, std::string_view controlName, std::string_view text) {
    if (holding_) {
        out_.formatPane(held_, tag_, shown, controlName, text);
    } else {
        out_.pane(tag_, shown, controlName, text);
    }
}

}  // namespace fifo::cli
