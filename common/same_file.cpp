#include "common/same_file.h"

#include <system_error>

namespace fifo::common {

namespace fs = std::filesystem;

bool sameFile(const fs::path& output, const fs::path& input) {
    std::error_code error;
    if (fs::equivalent(output, input, error) && !error) {
        return true;
    }
    const fs::path a = fs::weakly_canonical(fs::absolute(output, error), error);
    if (error) {
        return false;
    }
    const fs::path b = fs::weakly_canonical(fs::absolute(input, error), error);
    return !error && a == b;
}

}  // namespace fifo::common
