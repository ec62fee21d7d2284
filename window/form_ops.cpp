/*
 * Carries text from the running code to the window's three panes and gives that code access to the
 * form's controls. Lines gather in pending buffers; handOver moves them to the panes, at once when
 * collecting_ is 0 and otherwise when the last Collecting is destroyed. FormOps keeps only
 * references, so what it reads and sets is the form's own state.
 */
#include "window/form_ops.h"

#include <string>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>

#include "common/current_error.h"
#include "window/qt_text.h"
#include "window/readings_list.h"
#include "window/text_pane.h"

namespace fifo::window {

PaneOutput::PaneOutput(ReadingsList& volts, TextPane& results, TextPane& trace)
    : volts_(volts), results_(results), trace_(trace) {}

void PaneOutput::clearVolts() {
    pendingVolts_.clear();
    // The flag with an empty pending list is what empties the readings list at the hand-over; an
    // empty list alone would mean no change.
    voltsReplaced_ = true;
    flushOutsideHandler();
}

void PaneOutput::appendVolts(std::string_view line) {
    if (!voltsReplaced_) {
        // handOver replaces the whole readings list, so the first line added since the last one
        // starts from a copy of what is shown.
        pendingVolts_ = volts_.lines();
        voltsReplaced_ = true;
    }
    if (!LineBatch::breaksLine(line)) {
        pendingVolts_.push_back(fromUtf8(line));
    } else {
        LineBatch split;
        split.add(line);
        for (const QString& item : fromUtf8(split.text()).split(QLatin1Char('\n'))) {
            pendingVolts_.push_back(item);
        }
    }
    flushOutsideHandler();
}

void PaneOutput::appendResults(std::string_view line) {
    pendingResults_.add(line);
    flushOutsideHandler();
}

void PaneOutput::appendTrace(std::string_view line) {
    pendingTrace_.add(line);
    flushOutsideHandler();
}

void PaneOutput::flushOutsideHandler() {
    if (collecting_ == 0) {
        handOver();
    }
}

void PaneOutput::handOver() {
    if (voltsReplaced_) {
        volts_.setLines(pendingVolts_);
        pendingVolts_.clear();
        voltsReplaced_ = false;
    }
    // Each buffer is cleared only after its pane has taken it; an exception before that keeps the
    // lines for the next hand-over.
    results_.appendBatch(pendingResults_);
    pendingResults_.clear();
    trace_.appendBatch(pendingTrace_);
    pendingTrace_.clear();
}

void PaneOutput::reportError(std::string_view what) noexcept {
    // While this lives, appendResults only queues the line, and the panes are filled in the
    // destructor, which catches exceptions. Without it, a hand-over could throw inside the try and
    // the error would be dropped as if memory had run out.
    const Collecting collecting(*this);
    try {
        appendResults(what);
    } catch (...) {
        // Out of memory while reporting: nothing more can be said.
    }
}

void PaneOutput::reportCurrentError(std::string_view failed) noexcept {
    std::string line;
    try {
        line = "Error, " + std::string(failed) + ": " + common::currentError();
    } catch (...) {
        return;  // out of memory while reporting: nothing more can be said
    }
    reportError(line);
}

PaneOutput::Collecting::Collecting(PaneOutput& output) : output_(output) {
    ++output_.collecting_;
}

PaneOutput::Collecting::~Collecting() {
    // Only the outermost Collecting brings the count to 0: with two nested, the inner one goes
    // from 2 to 1 and shows nothing. The exception is caught here because one leaving a destructor
    // would end the program.
    if (--output_.collecting_ == 0) {
        try {
            output_.handOver();
        } catch (...) {
            // Out of memory while showing: the lines wait for the next hand-over.
        }
    }
}

FormOps::FormOps(Controls controls, std::uint64_t& passCount, bool& b16Channel, PaneOutput& output)
    : controls_(controls), passCount_(passCount), b16Channel_(b16Channel), output_(output) {}

int FormOps::selectedDevice() const {
    return controls_.devices.currentIndex();
}

void FormOps::clearDevices() {
    controls_.devices.clear();
}

void FormOps::addDevice(std::string_view text) {
    // A combo box selects its first item by itself; the device list is selected only by
    // selectDevice.
    const int selected = controls_.devices.currentIndex();
    controls_.devices.addItem(fromUtf8(text));
    if (selected < 0) {
        controls_.devices.setCurrentIndex(-1);
    }
}

int FormOps::deviceCount() const {
    return controls_.devices.count();
}

void FormOps::selectDevice(int index) {
    controls_.devices.setCurrentIndex(index);
}

common::PassSettings FormOps::settings() const {
    // checkedId is -1 while no range item is checked.
    return {controls_.range.checkedId(), controls_.differential.isChecked(),
            controls_.doSleep.isChecked()};
}

}  // namespace fifo::window
