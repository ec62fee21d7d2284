#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "board/BRAXEL.h"
#include "board/perf_counter.h"
#include "window/MainUnit.h"

namespace fifo::test {

// A fresh copy of the simulated library configured by `config`: the simulator reads
// BRAXEL_SIM once per loaded copy.
inline std::unique_ptr<LoadedLibrary> loadSimulator(const std::string& config) {
    static std::atomic<int> serial{0};
    const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                       ("fifo-window-status-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(serial++) + ".so");
    std::filesystem::copy_file(FIFO_SIM_LIBRARY, copy,
                               std::filesystem::copy_options::overwrite_existing);
    ::setenv("BRAXEL_SIM", config.c_str(), 1);
    auto library = LoadedLibrary::load(copy);
    library->BRD_GetHighestBoardIndex();  // the first call reads the configuration
    ::unsetenv("BRAXEL_SIM");
    std::filesystem::remove(copy);  // the mapping stays valid
    return library;
}

// The window on the simulated board, its records and settings in a folder of the test's
// own; with `recordRuns`, Record Each Run turned on.
struct SimForm {
    explicit SimForm(const std::string& config, bool recordRuns = false)
        : library(loadSimulator(config + ";report=0")),
          form(std::make_unique<TMainForm>(*library, systemPerfCounter())) {
        if (recordRuns) {
            form->RecordRunsItem->setChecked(true);
        }
    }

    // Go, then `passes` passes, without the event loop (no tick comes in between).
    void go(int passes) {
        form->GoButtonClick();
        for (int i = 0; i < passes; ++i) {
            form->PollTimeTimer();
        }
    }

    std::unique_ptr<LoadedLibrary> library;
    std::unique_ptr<TMainForm> form;
};

}  // namespace fifo::test
