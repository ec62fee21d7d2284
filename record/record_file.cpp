#include "record/record_file.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <fstream>
#include <string>
#include <system_error>

#include "record/compressed.h"
#include "record/record_format.h"

namespace fifo::record {

namespace {

// A record's first line is at most this long (a run_start of 1,024 boards is some
// 150 KB); a longer one is no record.
constexpr std::size_t maxFirstLine = 16 * 1024 * 1024;

}  // namespace

FileStart fileStart(std::istream& in) {
    std::string line;
    char c = 0;
    while (in.get(c) && c != '\n') {
        if (line.size() == maxFirstLine) {
            return FileStart::other;
        }
        line += c;
    }
    if (in.eof() && line.empty()) {
        return FileStart::empty;
    }
    const nlohmann::json first = nlohmann::json::parse(line, nullptr, false);
    const bool runStart =
        first.is_object() && first.value(field::type, std::string()) == std::string(type::runStart);
    return runStart ? FileStart::runStart : FileStart::other;
}

bool isRecordFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error) {
        return false;
    }
    RecordInput in;
    return in.open(path) && fileStart(in.stream()) == FileStart::runStart;
}

}  // namespace fifo::record
