/*
 * Keeps a run's readings in two forms: a ring with the latest passes in full, and a fixed set of
 * time buckets that covers the whole run by doubling its span when time outgrows it. add() feeds
 * both. columns() condenses one of them into a view of cells and marks, and update() extends an
 * existing recent view by the passes added since, or rebuilds it when that cannot give the same
 * result. Both rely on times that never decrease, which add() enforces.
 */
#include "chart/readings_history.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "board/registers.h"

namespace fifo::chart {

namespace {

constexpr std::uint8_t failedFlag = 1;
constexpr std::uint8_t settingFlag = 2;
constexpr float gapValue = std::numeric_limits<float>::quiet_NaN();

// Adds one reading to a cell; NaN is a gap.
void addReading(Cell& c, float v) {
    // Missing entries and words that convert to NaN both arrive here; kept out of min and max,
    // they leave the cell's numbers intact.
    if (std::isnan(v)) {
        c.gap = true;
    } else if (!c.any) {
        c.min = c.max = c.first = c.last = v;
        c.any = true;
    } else {
        c.min = std::min(c.min, v);
        c.max = std::max(c.max, v);
        c.last = v;
    }
}

// Adds `later`, which covers times after those of `c`, to `c`.
void addCell(Cell& c, const Cell& later) {
    if (later.any) {
        if (!c.any) {
            c.min = later.min;
            c.max = later.max;
            c.first = later.first;
            c.any = true;
        } else {
            c.min = std::min(c.min, later.min);
            c.max = std::max(c.max, later.max);
        }
        // `later` supplies the last value, while `first` stays with `c` if it had one. An empty
        // `later` changes nothing but the gap flag.
        c.last = later.last;
    }
    c.gap = c.gap || later.gap;
}

// The column of time `t` in [from, to) split into `width` columns; times outside go to
// the nearest edge column.
std::size_t columnOf(Micros t, Micros from, Micros to, std::size_t width) {
    if (t <= from) {
        return 0;
    }
    // With from 0, to 1000 and width 10, time 250 gives 250 * 10 / 1000 = 2; time 1000 gives 10,
    // which is brought back to 9.
    const auto column = static_cast<std::size_t>(
        (t - from).count() * static_cast<std::int64_t>(width) / (to - from).count());
    return std::min(column, width - 1);
}

}  // namespace

// Collects the marks of a column view: per column at most one failure mark (the
// first) and one setting mark (the last).
class MarkList {
  public:
    // Goes on from the marks already in `marks`.
    explicit MarkList(std::vector<Mark>& marks) : marks_(marks) {
        // Walks back from the newest mark until the latest of each kind is found, so an extended
        // view merges into its last column instead of marking it twice.
        for (std::size_t i = marks.size();
             i-- > 0 && (lastFailure_ == none || lastSetting_ == none);) {
            std::size_t& last = marks[i].kind == Mark::Kind::failure ? lastFailure_ : lastSetting_;
            if (last == none) {
                last = i;
            }
        }
    }

    void failure(std::size_t column, Micros t, std::uint64_t pass) {
        // Passes come in time order, so columns never go back and comparing with the latest
        // failure mark is enough.
        if (lastFailure_ != none && marks_[lastFailure_].column == column) {
            return;
        }
        lastFailure_ = marks_.size();
        marks_.push_back({Mark::Kind::failure, t, pass, {}, column});
    }
    void setting(std::size_t column, Micros t, std::uint64_t pass, Setting s) {
        if (lastSetting_ != none && marks_[lastSetting_].column == column) {
            Mark& m = marks_[lastSetting_];
            m.time = t;
            m.pass = pass;
            m.setting = s;
            return;
        }
        lastSetting_ = marks_.size();
        marks_.push_back({Mark::Kind::setting, t, pass, s, column});
    }

  private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    std::vector<Mark>& marks_;
    // Indices stay valid when push_back moves the vector's storage; pointers would not.
    std::size_t lastFailure_ = none;  // index in marks_
    std::size_t lastSetting_ = none;
};

// Everything is sized in full here, so that add() overwrites elements and never grows these
// vectors.
ReadingsHistory::ReadingsHistory()
    : times_(recentCapacity),
      passNumbers_(recentCapacity),
      flags_(recentCapacity),
      settings_(recentCapacity),
      values_(recentCapacity * maxEntries),
      buckets_(bucketCount),
      bucketCells_(bucketCount * maxEntries) {}

void ReadingsHistory::clear() {
    // A new generation makes views drawn before the clear fail the check in extendRecent, even if
    // the pass count has caught up with theirs.
    ++generation_;
    ringStart_ = 0;
    ringSize_ = 0;
    // Buckets accumulate, so old contents must be wiped; ring slots are overwritten whole and need
    // just the size reset.
    std::fill(buckets_.begin(), buckets_.end(), Bucket{});
    std::fill(bucketCells_.begin(), bucketCells_.end(), Cell{});
    bucketSpan_ = firstBucketSpan;
    bucketsUsed_ = 0;
    passes_ = 0;
    failed_ = 0;
    entries_ = 0;
    latest_ = Micros{0};
    lastSetting_.reset();
}

void ReadingsHistory::add(const PassReadings& readings) noexcept {
    PassReadings r = readings;
    // A clock that stepped back would break the ring's order and the buckets' spans.
    r.time = std::max({r.time, latest_, Micros{0}});
    const std::size_t count = std::min(r.words.size(), maxEntries);
    float volts[maxEntries];
    for (std::size_t e = 0; e < maxEntries; ++e) {
        volts[e] = e < count ? static_cast<float>(board::SampleToVolts(r.words[e])) : gapValue;
    }
    // The first pass has no predecessor and so does not count as a change.
    const bool settingChanged = lastSetting_ && *lastSetting_ != r.setting;
    lastSetting_ = r.setting;
    addToRing(r, settingChanged, volts);
    addToBucket(r, settingChanged, volts);
    // The entry count can only grow until clear(); views laid out for fewer entries are then
    // rebuilt.
    entries_ = std::max(entries_, count);
    ++passes_;
    failed_ += r.failed ? 1 : 0;
    latest_ = r.time;
}

void ReadingsHistory::addToRing(const PassReadings& r, bool settingChanged, const float* volts) {
    std::size_t s = 0;
    if (ringSize_ < recentCapacity) {
        s = slot(ringSize_++);
    } else {
        s = ringStart_;  // the oldest pass gives way
        // Moving the start on keeps index 0 the oldest pass and makes the one written now the last
        // index.
        ringStart_ = (ringStart_ + 1) % recentCapacity;
    }
    times_[s] = r.time.count();
    passNumbers_[s] = r.pass;
    flags_[s] =
        static_cast<std::uint8_t>((r.failed ? failedFlag : 0) | (settingChanged ? settingFlag : 0));
    settings_[s] = r.setting;
    std::copy(volts, volts + maxEntries,
              values_.begin() + static_cast<std::ptrdiff_t>(s * maxEntries));
}

void ReadingsHistory::addToBucket(const PassReadings& r, bool settingChanged, const float* volts) {
    auto index = static_cast<std::size_t>(r.time / bucketSpan_);
    // Each merge doubles the span and so halves the index; after a long pause several may be
    // needed. An index of 3 * bucketCount takes two.
    while (index >= bucketCount) {
        mergeBuckets();
        index = static_cast<std::size_t>(r.time / bucketSpan_);
    }
    bucketsUsed_ = std::max(bucketsUsed_, index + 1);
    Bucket& b = buckets_[index];
    ++b.passes;
    // Zero stands for no failure, which takes pass numbers to start above 0.
    if (r.failed && b.firstFailed == 0) {
        b.firstFailed = r.pass;
    }
    if (settingChanged) {
        b.settingPass = r.pass;
    }
    b.setting = r.setting;
    Cell* cells = &bucketCells_[index * maxEntries];
    for (std::size_t e = 0; e < maxEntries; ++e) {
        addReading(cells[e], volts[e]);
    }
}

// Joins buckets 2i and 2i+1 into bucket i. Going upwards is safe in place, since each target has
// already been read when it is written. bucketCount must be even, or the last bucket would be
// lost.
void ReadingsHistory::mergeBuckets() {
    for (std::size_t i = 0; i < bucketCount / 2; ++i) {
        const Bucket& a = buckets_[2 * i];
        const Bucket& b = buckets_[2 * i + 1];
        Bucket merged;
        merged.passes = a.passes + b.passes;
        merged.firstFailed = a.firstFailed != 0 ? a.firstFailed : b.firstFailed;
        merged.settingPass = b.settingPass != 0 ? b.settingPass : a.settingPass;
        // An empty later half holds a default setting, which must not replace the earlier half's
        // real one.
        merged.setting = b.passes > 0 ? b.setting : a.setting;
        buckets_[i] = merged;
        for (std::size_t e = 0; e < maxEntries; ++e) {
            Cell c = bucketCells_[2 * i * maxEntries + e];
            addCell(c, bucketCells_[(2 * i + 1) * maxEntries + e]);
            bucketCells_[i * maxEntries + e] = c;
        }
    }
    std::fill(buckets_.begin() + bucketCount / 2, buckets_.end(), Bucket{});
    std::fill(bucketCells_.begin() + bucketCount / 2 * maxEntries, bucketCells_.end(), Cell{});
    // Rounds up, so a last bucket without a partner still counts: 5 used buckets become 3.
    bucketsUsed_ = (bucketsUsed_ + 1) / 2;
    bucketSpan_ *= 2;
}

std::optional<Micros> ReadingsHistory::latest() const {
    // latest_ is also 0 for a pass at time 0, so the pass count decides.
    if (passes_ == 0) {
        return std::nullopt;
    }
    return latest_;
}

std::size_t ReadingsHistory::bytes() const {
    return sizeof(*this) + times_.capacity() * sizeof(times_[0]) +
           passNumbers_.capacity() * sizeof(passNumbers_[0]) +
           flags_.capacity() * sizeof(flags_[0]) + settings_.capacity() * sizeof(settings_[0]) +
           values_.capacity() * sizeof(values_[0]) + buckets_.capacity() * sizeof(buckets_[0]) +
           bucketCells_.capacity() * sizeof(bucketCells_[0]);
}

std::pair<Micros, Micros> ReadingsHistory::recentRange(std::size_t width) const {
    const auto columns = static_cast<std::int64_t>(width);
    Micros axis = recentSpan;
    for (const Micros young : youngAxes) {
        if (latest_ < young) {
            axis = young;
            break;
        }
    }
    // Rounded up so that the columns cover the whole axis: 1000 µs in 300 columns gives 4 µs each,
    // 1200 in all.
    const Micros column((axis.count() + columns - 1) / columns);
    // Both edges are multiples of the column span, so the range moves by whole columns, as
    // extendRecent needs. With 4 µs columns and latest 1301, `to` is (325 + 1) * 4 = 1304 and the
    // range starts at 104. `to` lies after the latest pass.
    const Micros to = std::max(column * columns, (latest_ / column + 1) * column);
    return {to - column * columns, to};
}

ColumnView ReadingsHistory::columns(Span span, std::size_t width) const {
    if (width == 0) {
        return {};
    }
    ColumnView v;
    if (span == Span::recent) {
        const auto [from, to] = recentRange(width);
        v = recentColumns(from, to, width);
    } else {
        v = wholeRunColumns(Micros{0}, std::max(latest_, minimumAxis), width);
    }
    // extendRecent compares these to decide whether the view can be continued.
    v.span = span;
    v.generation = generation_;
    v.passes = passes_;
    return v;
}

void ReadingsHistory::update(ColumnView& view, Span span, std::size_t width) const {
    if (span != Span::recent || !extendRecent(view, width)) {
        view = columns(span, width);
    }
}

bool ReadingsHistory::extendRecent(ColumnView& v, std::size_t width) const {
    // The new passes must all still be in the ring. Testing v.passes > passes_ first keeps the
    // unsigned difference from wrapping.
    if (v.span != Span::recent || v.width != width || width == 0 || v.generation != generation_ ||
        v.entries != entries_ || v.passes > passes_ || passes_ - v.passes > ringSize_) {
        return false;
    }
    const auto [from, to] = recentRange(width);
    // A young run's axis grown to its next length has columns of another span.
    if (to - from != v.to - v.from) {
        return false;
    }
    // A pass in view that the ring has given up would be missing from a fresh view.
    if (ringSize_ == recentCapacity && recentTime(0) >= from) {
        return false;
    }
    // Exact, as both ranges start on a multiple of the same column span: from 104 to 112 with 4 µs
    // columns is a shift of 2.
    const auto shift = static_cast<std::size_t>((from - v.from) / ((v.to - v.from) / v.width));
    if (shift >= width) {
        return false;
    }
    if (shift > 0) {
        const auto dropped = static_cast<std::ptrdiff_t>(shift * v.entries);
        std::move(v.cells.begin() + dropped, v.cells.end(), v.cells.begin());
        std::fill(v.cells.end() - dropped, v.cells.end(), Cell{});
        // Marks that left the view go first; subtracting from their unsigned column would wrap to
        // a huge index.
        std::erase_if(v.marks, [shift](const Mark& m) { return m.column < shift; });
        for (Mark& m : v.marks) {
            m.column -= shift;
        }
    }
    v.from = from;
    v.to = to;
    // Created after the shift, because it remembers positions in the mark list that erasing would
    // change.
    MarkList marks(v.marks);
    // The newest ring entries are the missing ones: with 100 in the ring, 250 passes in all and
    // 247 in the view, indices 97 to 99 are added.
    for (std::size_t i = ringSize_ - (passes_ - v.passes); i < ringSize_; ++i) {
        addRecent(v, marks, i);
    }
    v.passes = passes_;
    return true;
}

// Used for fresh and extended views alike, so both come out the same.
void ReadingsHistory::addRecent(ColumnView& v, MarkList& marks, std::size_t i) const {
    const std::size_t s = slot(i);
    const Micros t(times_[s]);
    const std::size_t column = columnOf(t, v.from, v.to, v.width);
    const float* volts = &values_[s * maxEntries];
    Cell* cells = &v.cells[column * v.entries];
    for (std::size_t e = 0; e < v.entries; ++e) {
        addReading(cells[e], volts[e]);
    }
    if ((flags_[s] & failedFlag) != 0) {
        marks.failure(column, t, passNumbers_[s]);
    }
    if ((flags_[s] & settingFlag) != 0) {
        marks.setting(column, t, passNumbers_[s], settings_[s]);
    }
}

ColumnView ReadingsHistory::recentColumns(Micros from, Micros to, std::size_t width) const {
    ColumnView v{from, to, width, entries_, {}, {}};
    v.cells.resize(width * entries_);
    MarkList marks(v.marks);
    // The ring's times never decrease: the first pass in range is found by bisection.
    std::size_t lo = 0;
    std::size_t hi = ringSize_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (recentTime(mid) < from) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // No upper check is needed, since recentRange ends after the latest pass.
    for (std::size_t i = lo; i < ringSize_; ++i) {
        addRecent(v, marks, i);
    }
    return v;
}

ColumnView ReadingsHistory::wholeRunColumns(Micros from, Micros to, std::size_t width) const {
    ColumnView v{from, to, width, entries_, {}, {}};
    v.cells.resize(width * entries_);
    MarkList marks(v.marks);
    for (std::size_t b = 0; b < bucketsUsed_; ++b) {
        const Bucket& bucket = buckets_[b];
        if (bucket.passes == 0) {
            continue;  // no pass in its time: neither data nor a gap
        }
        // A bucket counts wholly at its start time, even if it spans several columns, and its
        // marks carry that time rather than the pass's own.
        const Micros t = bucketSpan_ * static_cast<std::int64_t>(b);
        const std::size_t column = columnOf(t, from, to, width);
        const Cell* cells = &bucketCells_[b * maxEntries];
        for (std::size_t e = 0; e < entries_; ++e) {
            addCell(v.cells[column * entries_ + e], cells[e]);
        }
        if (bucket.firstFailed != 0) {
            marks.failure(column, t, bucket.firstFailed);
        }
        if (bucket.settingPass != 0) {
            // The bucket's setting is that of its last pass; it matches settingPass, because any
            // later change would have moved settingPass too.
            marks.setting(column, t, bucket.settingPass, bucket.setting);
        }
    }
    return v;
}

}  // namespace fifo::chart
