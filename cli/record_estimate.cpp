/*
 * Predicts a record's size from the run's bounds and words it for the operator. estimateRecord
 * turns passes or duration into bytes; the text functions format its result through sizeText. The
 * free space is passed in, not measured here.
 */
#include "cli/record_estimate.h"

#include <algorithm>
#include <cstdio>

namespace fifo::cli {

std::optional<RecordEstimate> estimateRecord(std::uint64_t boards, std::uint64_t passes,
                                             std::optional<std::chrono::seconds> duration,
                                             std::uint64_t intervalMs, bool compressed) {
    if (passes == 0 && !duration) {
        return std::nullopt;
    }
    std::uint64_t each = passes;
    if (duration) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*duration).count();
        // Never 0, as it divides below: at interval 0 a pass counts as 1,000 us, so 10 s give
        // 10,000 passes.
        const auto passUs =
            intervalMs > 0 ? static_cast<std::int64_t>(intervalMs) * 1000 : backToBackPass.count();
        // A pass every interval, the first at the start.
        const auto inTime = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(us / passUs));
        // The tighter bound wins: 500 passes within 10 s at 100 ms give min(500, 100) = 100.
        each = passes == 0 ? inTime : std::min(passes, inTime);
    }
    RecordEstimate estimate;
    estimate.compressed = compressed;
    estimate.passes = each * boards;
    // Two boards of 100 plain passes: 200 * 266 + 2 * 300 = 53,800 bytes.
    estimate.bytes = estimate.passes * (compressed ? compressedBytesPerPass : plainBytesPerPass) +
                     boards * bytesPerBoardRun;
    return estimate;
}

std::string sizeText(std::uint64_t bytes) {
    static constexpr const char* units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1000) {
        return std::to_string(bytes) + " B";
    }
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // 999.5 rather than 1,000, since "%.0f" would round up to a fourth figure: 999,600 bytes
    // become "1.00 MB".
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    // The limits allow for rounding too: 9.996 prints as "10.0", not "10.00".
    std::snprintf(text, sizeof text,
                  value < 9.995   ? "%.2f %s"
                  : value < 99.95 ? "%.1f %s"
                                  : "%.0f %s",
                  value, units[unit]);
    return text;
}

std::string estimateText(const RecordEstimate& estimate, const std::string& record) {
    return "the record " + record + " will take about " + sizeText(estimate.bytes) + " (" +
           std::to_string(estimate.passes) + (estimate.passes == 1 ? " pass" : " passes") +
           (estimate.compressed ? ", compressed" : "") + ")";
}

std::string spaceWarning(const RecordEstimate& estimate, std::uint64_t freeBytes,
                         const std::string& record) {
    if (freeBytes >= estimate.bytes) {
        return {};
    }
    return "warning: only " + sizeText(freeBytes) + " free where " + record +
           " is written, less than its " + sizeText(estimate.bytes) +
           ": the record may stop with a full disk";
}

}  // namespace fifo::cli
