#pragma once

#include <cstdint>
#include <limits>
#include <optional>

// Figures of a stream of readings (volts) in one pass over them, and what pooling two
// such streams gives: count, mean, sample standard deviation, minimum and maximum, and
// the capability against a pair of limits. Kept as count, mean and M2 (the sum of
// squared differences from the mean) rather than sums of squares, which lose the
// spread of readings of 1 V that differ by microvolts to cancellation.
namespace fifo::limits {

struct Moments {
    std::uint64_t count = 0;
    double mean = 0;
    double m2 = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    // One reading, finite.
    void add(double volts) {
        ++count;
        const double delta = volts - mean;
        mean += delta / static_cast<double>(count);
        m2 += delta * (volts - mean);
        min = volts < min ? volts : min;
        max = volts > max ? volts : max;
    }
    // The readings of `other` as if added here: the figures of both streams together.
    void merge(const Moments& other);
    // The sample standard deviation (n - 1); none for fewer than 2 readings.
    std::optional<double> sd() const;
};

// min(high - mean, mean - low) / (3 sd): none for fewer than 2 readings or sd = 0.
std::optional<double> cpk(const Moments& moments, double low, double high);

}  // namespace fifo::limits
