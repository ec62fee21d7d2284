#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// The Readings Chart's data: the volts of every readings-list entry over one run, kept
// in memory that does not grow with the run's length. Plain C++; the window draws it.
namespace fifo::chart {

using Micros = std::chrono::microseconds;
using namespace std::chrono_literals;

// Entries a pass shows at most: the readings list's entry and beyond-depth lines.
inline constexpr std::size_t maxEntries = 32;
// Passes kept at full resolution: 10 minutes at the fastest cadence the window's pass
// clock allows (no two ticks closer than 50 ms).
inline constexpr std::size_t recentCapacity = 12'000;
inline constexpr Micros recentSpan = 10min;
// Min-max buckets over the whole run. Each covers bucketSpan() of the run's time;
// when a pass lies beyond the last one, neighbours merge in pairs and the span doubles.
inline constexpr std::size_t bucketCount = 4096;
inline constexpr Micros firstBucketSpan = 100ms;

// The operator's settings that a mark on the chart stands for.
struct Setting {
    int rangeCode = 1;
    bool differential = false;

    bool operator==(const Setting&) const = default;
};

// What one pass hands to the chart.
struct PassReadings {
    Micros time{0};          // since the run's start; never earlier than the pass before
    std::uint64_t pass = 0;  // the number of its PASS header
    bool failed = false;
    Setting setting;
    // The FIFO words in the order read: word k is readings-list entry k. Entries beyond
    // maxEntries are ignored.
    std::span<const std::uint32_t> words;
};

struct Mark {
    enum class Kind { failure, setting };
    Kind kind = Kind::failure;
    Micros time{0};
    std::uint64_t pass = 0;  // failure: the first failing pass the mark stands for
    Setting setting;         // setting: the setting from this pass on
    std::size_t column = 0;  // in a ColumnView

    bool operator==(const Mark&) const = default;
};

// One entry within one pixel column: the finite volts of the passes in it.
struct Cell {
    float min = 0;
    float max = 0;
    float first = 0;  // the first and last in time order
    float last = 0;
    bool any = false;  // at least one finite reading
    bool gap = false;  // at least one NaN reading, or a pass without this entry

    bool operator==(const Cell&) const = default;
};

enum class Span {
    recent,   // the last recentSpan, at full resolution
    wholeRun  // from the run's start, as min-max bands
};

// The chart's content for a plot `width` columns wide: column c covers the times
// [from + c * (to - from) / width, from + (c + 1) * (to - from) / width).
struct ColumnView {
    Micros from{0};
    Micros to{0};
    std::size_t width = 0;
    std::size_t entries = 0;
    std::vector<Cell> cells;  // column-major: cells[column * entries + entry]
    // In time order; at most one failure mark per column (its first failing pass), and
    // one setting mark per column (the last change in it).
    std::vector<Mark> marks;
    // What it was made of, for ReadingsHistory::update.
    Span span = Span::recent;
    std::uint64_t generation = 0;
    std::uint64_t passes = 0;

    bool operator==(const ColumnView&) const = default;

    const Cell& cell(std::size_t column, std::size_t entry) const {
        return cells[column * entries + entry];
    }
};

// The volts of one run's passes for the chart: a ring of the last recentCapacity passes
// at full resolution, and bucketCount min-max buckets over the whole run. Everything is
// allocated up front; add() never allocates and never throws. A NaN reading (range code
// 6), or an entry that a pass did not have, is a gap. Failing passes and changes of the
// setting are kept as marks: in the ring each pass, in a bucket its first failing pass.
class ReadingsHistory {
  public:
    ReadingsHistory();

    // Forgets everything: a new run begins.
    void clear();
    void add(const PassReadings& readings) noexcept;

    std::uint64_t passes() const { return passes_; }
    std::uint64_t failed() const { return failed_; }
    // The most entries any pass of the run had.
    std::size_t entries() const { return entries_; }
    // The time of the latest pass; none before the first.
    std::optional<Micros> latest() const;
    Micros bucketSpan() const { return bucketSpan_; }
    // Passes in the ring, the oldest first.
    std::size_t recentPasses() const { return ringSize_; }
    // Bytes held, all of it allocated by the constructor.
    std::size_t bytes() const;

    // The chart's content `width` columns wide (none when 0). Recent: recentSpan split
    // into columns of a whole number of microseconds whose edges stay put as the run
    // goes on, the last holding the latest pass, so that a new pass changes only the
    // columns it falls in or shifts the view by whole columns. A run younger than
    // recentSpan is drawn from its start over the first of youngAxes that is longer than
    // it, so that once past minimumAxis it fills at least two thirds of the plot, not the
    // first few per cent of ten minutes; its columns' edges stay put until it outgrows
    // that length. Whole
    // run: from the run's start to the latest pass, at least minimumAxis.
    ColumnView columns(Span span, std::size_t width) const;
    static constexpr Micros minimumAxis = 10s;
    static constexpr Micros youngAxes[] = {10s,  15s,  20s,  30s,  45s,  60s,  90s,       120s,
                                           150s, 180s, 240s, 300s, 360s, 480s, recentSpan};
    // Brings `view` to what columns(span, width) gives. A recent view of the same width
    // and run only takes the passes added since it was made, and drops the columns
    // that the view has moved past: a repaint then costs the new passes, not the ten
    // minutes.
    void update(ColumnView& view, Span span, std::size_t width) const;

    // Full-resolution access to the ring (index 0: the oldest pass kept).
    Micros recentTime(std::size_t i) const { return Micros(times_[slot(i)]); }
    std::uint64_t recentPass(std::size_t i) const { return passNumbers_[slot(i)]; }
    // NaN for a gap.
    float recentVolts(std::size_t i, std::size_t entry) const {
        return values_[slot(i) * maxEntries + entry];
    }

  private:
    // Bucket totals besides the per-entry cells.
    struct Bucket {
        std::uint64_t firstFailed = 0;  // 0: no failing pass
        std::uint64_t settingPass = 0;  // the last pass that changed the setting; 0: none
        std::uint32_t passes = 0;
        Setting setting;  // of its last pass
    };

    std::size_t slot(std::size_t i) const { return (ringStart_ + i) % recentCapacity; }
    void addToRing(const PassReadings& r, bool settingChanged, const float* volts);
    void addToBucket(const PassReadings& r, bool settingChanged, const float* volts);
    void mergeBuckets();
    std::pair<Micros, Micros> recentRange(std::size_t width) const;
    ColumnView recentColumns(Micros from, Micros to, std::size_t width) const;
    bool extendRecent(ColumnView& view, std::size_t width) const;
    // Adds ring pass `i` to `view`.
    void addRecent(ColumnView& view, class MarkList& marks, std::size_t i) const;
    ColumnView wholeRunColumns(Micros from, Micros to, std::size_t width) const;

    // The ring, one slot per pass.
    std::vector<std::int64_t> times_;  // microseconds since the run's start
    std::vector<std::uint64_t> passNumbers_;
    std::vector<std::uint8_t> flags_;  // failed, setting changed
    std::vector<Setting> settings_;
    std::vector<float> values_;  // maxEntries per slot
    std::size_t ringStart_ = 0;
    std::size_t ringSize_ = 0;

    // The buckets: bucket b covers [b * bucketSpan_, (b + 1) * bucketSpan_).
    std::vector<Bucket> buckets_;
    std::vector<Cell> bucketCells_;  // maxEntries per bucket
    Micros bucketSpan_ = firstBucketSpan;
    std::size_t bucketsUsed_ = 0;  // one past the last bucket with a pass

    std::uint64_t generation_ = 0;  // counts clear()
    std::uint64_t passes_ = 0;
    std::uint64_t failed_ = 0;
    std::size_t entries_ = 0;
    Micros latest_{0};
    std::optional<Setting> lastSetting_;
};

}  // namespace fifo::chart
