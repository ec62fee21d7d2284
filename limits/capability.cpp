/*
 * Pools the running figures of two streams without their readings, and derives spread and
 * capability, giving none where the divisor would be zero.
 */
#include "limits/capability.h"

#include <algorithm>
#include <cmath>

namespace fifo::limits {

void Moments::merge(const Moments& other) {
    if (other.count == 0) {
        return;
    }
    if (count == 0) {
        *this = other;
        return;
    }
    const auto na = static_cast<double>(count);
    const auto nb = static_cast<double>(other.count);
    const double n = na + nb;
    const double delta = other.mean - mean;
    // Pooling {1} and {3}: delta is 2, the mean becomes 1 + 2 * 1 / 2 = 2 and m2 becomes 4 * 1 * 1
    // / 2 = 2, as adding both would give.
    mean += delta * nb / n;
    m2 += other.m2 + delta * delta * na * nb / n;
    count += other.count;
    min = std::min(min, other.min);
    max = std::max(max, other.max);
}

std::optional<double> Moments::sd() const {
    if (count < 2) {
        return std::nullopt;
    }
    return std::sqrt(std::max(0.0, m2) / static_cast<double>(count - 1));
}

std::optional<double> cpk(const Moments& moments, double low, double high) {
    const std::optional<double> sigma = moments.sd();
    if (!sigma || *sigma == 0) {
        return std::nullopt;
    }
    return std::min(high - moments.mean, moments.mean - low) / (3 * *sigma);
}

}  // namespace fifo::limits
