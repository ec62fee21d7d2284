/*
 * Gathers per-entry statistics from the words of a run's passes. addReadings cuts a pass to the
 * words within its depth, finds the limits row for each index and hands the reading in volts to
 * take, which updates the counts, the moments and the limits kept. merge pools two such results by
 * the same rule for differing limits, and cpk works from the pooled moments.
 */
#include "record/entry_figures.h"

#include <algorithm>
#include <cmath>

#include "common/sample_volts.h"
#include "record/tally.h"

namespace fifo::record {

std::size_t wordsWithinDepth(const PassLine& pass) {
    constexpr std::uint32_t mostRead = 32;
    const std::uint32_t depth = pass.depth.value_or(0);
    if (depth > absurdDepthAbove) {
        return 0;
    }
    // Depth 5 with 32 words gives 5; depth 40 with 36 words gives 32.
    return std::min<std::size_t>(pass.words.size(), std::min(depth, mostRead));
}

void EntryFigures::merge(const EntryFigures& other) {
    if (other.readings == 0) {
        return;
    }
    // Copied whole, limits included: comparing them with the empty limits of a figure without
    // readings would wrongly mark the result as mixed.
    if (readings == 0) {
        *this = other;
        return;
    }
    // Two sides without limits compare equal and stay unmixed. Once set, `mixed` stays set through
    // later merges.
    mixed = mixed || other.mixed || limits != other.limits;
    if (mixed) {
        limits.reset();
    }
    moments.merge(other.moments);
    readings += other.readings;
    nan += other.nan;
    outOfLimits += other.outOfLimits;
    marginal += other.marginal;
}

std::optional<double> EntryFigures::cpk() const {
    return limits ? limits::cpk(moments, limits->low, limits->high) : std::nullopt;
}

namespace {

std::optional<EntryLimits> limitsOf(const limits::Row* row) {
    if (row == nullptr) {
        return std::nullopt;
    }
    return EntryLimits{row->low, row->high, row->marginalLow, row->marginalHigh};
}

void take(EntryFigures& e, const limits::Row* row, double volts) {
    if (e.readings == 0) {
        e.limits = limitsOf(row);
    } else if (!e.mixed && e.limits != limitsOf(row)) {
        e.mixed = true;
        e.limits.reset();
    }
    ++e.readings;
    switch (limits::classify(row, volts)) {
        case limits::Verdict::out:
            ++e.outOfLimits;
            break;
        case limits::Verdict::marginal:
            ++e.marginal;
            break;
        case limits::Verdict::unchecked:
        case limits::Verdict::inLimits:
            break;
    }
    // Comes after the counting above, so a NaN still has its verdict counted. It must not reach
    // the moments, where it would spread into every later sum.
    if (std::isnan(volts)) {
        ++e.nan;
        return;
    }
    e.moments.add(volts);
}

}  // namespace

void addReadings(BoardEntries& entries, const PassLine& pass, const limits::Limits* rules,
                 bool differential) {
    if (pass.verdict == PassVerdict::notCompleted) {
        return;
    }
    const std::size_t read = wordsWithinDepth(pass);
    // Grows only: after a pass of 8 words, one of 3 leaves entries 3 to 7 as they were.
    if (entries.size() < read) {
        entries.resize(read);
    }
    for (std::size_t i = 0; i < read; ++i) {
        const limits::Row* row =
            rules != nullptr ? rules->find(static_cast<int>(i), differential) : nullptr;
        take(entries[i], row, common::sampleToVolts(pass.words[i]));
    }
}

}  // namespace fifo::record
