#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "record/utc_time.h"

namespace fifo::report {

// Values over a run's time in at most `most` columns of equal width, for charts that
// stay light however long the run: the width starts at one millisecond and doubles,
// each column merged with its neighbour, whenever a time falls beyond the last column.
// The run's length need not be known in advance. `Bucket` has merge(Bucket&&).
template <typename Bucket>
class TimeBuckets {
  public:
    using Duration = std::chrono::milliseconds;

    TimeBuckets(record::SystemTime start, std::size_t most, Bucket empty)
        : start_(start), most_(most < 2 ? 2 : most), empty_(std::move(empty)) {}

    // The column of `time`; a time before the start counts in the first.
    Bucket& at(record::SystemTime time) {
        const auto since = std::chrono::duration_cast<Duration>(time - start_);
        const std::uint64_t offset =
            since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
        while (offset / width_ >= most_) {
            widen();
        }
        const std::size_t index = static_cast<std::size_t>(offset / width_);
        while (columns_.size() <= index) {
            columns_.push_back(empty_);
        }
        return columns_[index];
    }

    record::SystemTime start() const { return start_; }
    Duration width() const { return Duration(static_cast<Duration::rep>(width_)); }
    // The columns so far, from the start; the last one holds the latest time.
    const std::vector<Bucket>& columns() const { return columns_; }
    std::vector<Bucket>& columns() { return columns_; }
    record::SystemTime columnStart(std::size_t index) const {
        return start_ + Duration(static_cast<Duration::rep>(width_ * index));
    }

  private:
    void widen() {
        std::vector<Bucket> merged;
        merged.reserve(most_);
        for (std::size_t i = 0; i < columns_.size(); i += 2) {
            merged.push_back(std::move(columns_[i]));
            if (i + 1 < columns_.size()) {
                merged.back().merge(std::move(columns_[i + 1]));
            }
        }
        columns_ = std::move(merged);
        width_ *= 2;
    }

    record::SystemTime start_;
    std::size_t most_;
    Bucket empty_;
    std::uint64_t width_ = 1;  // milliseconds
    std::vector<Bucket> columns_;
};

}  // namespace fifo::report
