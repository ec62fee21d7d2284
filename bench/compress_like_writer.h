#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "run/compressing_sink.h"
#include "run/record_sink.h"

namespace fifo::bench {

// `plain` compressed into `compressed` as the record writer writes a single board's
// record: each line flushed alone, as it is written out on its own.
inline bool compressLikeTheWriter(const std::filesystem::path& plain,
                                  const std::filesystem::path& compressed) {
    std::string error;
    bool taken = false;
    std::filesystem::remove(compressed);
    auto file = run::createAppendFile(compressed, error, taken);
    if (!file) {
        return false;
    }
    auto sink = run::compressingSink(std::move(file));
    std::ifstream in(plain, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        line += '\n';
        if (!sink->write(line, error) || !sink->flush(error)) {
            return false;
        }
    }
    return sink->end(error);
}

}  // namespace fifo::bench
