// Linux: the resident set from /proc/self/status.
#include <fstream>
#include <string>

#include "bench/process_memory.h"

namespace fifo::bench {

std::uint64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::uint64_t kib = 0;
            status >> kib;  // followed by "kB"
            return kib * 1024;
        }
        std::getline(status, key);
    }
    return 0;
}

}  // namespace fifo::bench
