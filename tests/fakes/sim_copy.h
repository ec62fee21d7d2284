#pragma once

// The built simulated library, loaded as a fresh copy of its own for each configuration:
// the simulator reads BRAXEL_SIM once per loaded copy. POSIX only; the suite defines
// FIFO_SIM_LIBRARY, the built library's path.

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "board/BRAXEL.h"

namespace fifo::test {

// A fresh copy of the simulated library configured by `config`.
inline std::unique_ptr<board::LoadedLibrary> loadSimulator(const std::string& config) {
    static std::atomic<int> serial{0};
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() /
        ("fifo-sim-copy-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".so");
    std::filesystem::copy_file(FIFO_SIM_LIBRARY, copy,
                               std::filesystem::copy_options::overwrite_existing);
    ::setenv("BRAXEL_SIM", config.c_str(), 1);
    auto library = board::LoadedLibrary::load(copy);
    library->BRD_GetHighestBoardIndex();  // the first call reads the configuration
    ::unsetenv("BRAXEL_SIM");
    std::filesystem::remove(copy);  // the mapping stays valid
    return library;
}

}  // namespace fifo::test
