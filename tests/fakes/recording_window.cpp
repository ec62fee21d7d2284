/*
 * Stores each pane's lines in its own vector and mirrors every change through note, so a shared
 * journal keeps the order across panes.
 */
#include "fakes/recording_window.h"

namespace fifo::test {

namespace {
void note(std::vector<std::string>* journal, std::string_view pane, std::string_view text) {
    // Without a journal only the vectors are filled.
    if (journal != nullptr) {
        journal->push_back(std::string(pane) + ": " + std::string(text));
    }
}
}  // namespace

void RecordingWindow::clearDevices() {
    devices.clear();
    // Emptying the list also drops the selection, so -1 stands until a device is selected again.
    selected = -1;
    note(journal, "DeviceCombo", "<clear>");
}

void RecordingWindow::addDevice(std::string_view text) {
    devices.emplace_back(text);
    note(journal, "DeviceCombo", text);
}

void RecordingWindow::clearVolts() {
    volts.clear();
    // Counted because clearing leaves no other trace in the vector.
    ++voltsClears;
    note(journal, "VoltsList", "<clear>");
}

void RecordingWindow::appendVolts(std::string_view line) {
    volts.emplace_back(line);
    note(journal, "VoltsList", line);
}

void RecordingWindow::appendResults(std::string_view line) {
    results.emplace_back(line);
    note(journal, "Memo1", line);
}

void RecordingWindow::appendTrace(std::string_view line) {
    trace.emplace_back(line);
    note(journal, "Memo2", line);
}

}  // namespace fifo::test
