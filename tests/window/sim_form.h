#pragma once

#include <memory>
#include <string>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "fakes/sim_copy.h"
#include "form_controls.h"
#include "window/MainUnit.h"

namespace fifo::test {

// The window on the simulated board, its records and settings in a folder of the test's
// own; with `recordRuns`, Record Each Run turned on.
struct SimForm {
    explicit SimForm(const std::string& config, bool recordRuns = false)
        : library(loadSimulator(config + ";report=0")),
          form(std::make_unique<window::TMainForm>(*library, board::systemPerfCounter())) {
        if (recordRuns) {
            RecordRunsItem(*form)->setChecked(true);
        }
    }

    // Go, then `passes` passes, without the event loop (no tick comes in between).
    void go(int passes) {
        form->GoButtonClick();
        for (int i = 0; i < passes; ++i) {
            form->PollTimeTimer();
        }
    }

    std::unique_ptr<board::LoadedLibrary> library;
    std::unique_ptr<window::TMainForm> form;
};

}  // namespace fifo::test
