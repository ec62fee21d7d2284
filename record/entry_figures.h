#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "limits/capability.h"
#include "limits/limits.h"
#include "record/record_lines.h"

// The figures of each channel entry of a board over a run, as the report, its entries
// CSV and page and the results database count them: the readings are the words a pass
// read within its depth, entry i the word at index i, each in volts as the pass read it,
// checked against the limits row that applied to its pass.
namespace fifo::record {

// How many of a pass's words it read within its depth, from the FIFO's front: at most
// 32, none for a depth beyond belief (above 0x80000000) or a depth not read. The words
// read beyond the depth (from an empty FIFO) carry whatever the register gives and are
// no readings.
std::size_t wordsWithinDepth(const PassLine& pass);

// The limits of a row as a figure keeps them: low and high, and the marginal band.
struct EntryLimits {
    double low = 0;
    double high = 0;
    std::optional<double> marginalLow;
    std::optional<double> marginalHigh;

    bool operator==(const EntryLimits&) const = default;
};

struct EntryFigures {
    // The finite readings; a NaN reading (range code 6) is in none of these figures.
    limits::Moments moments;
    std::uint64_t readings = 0;  // every reading, NaN ones included
    std::uint64_t nan = 0;
    std::uint64_t outOfLimits = 0;  // a NaN reading of a checked entry counts here
    std::uint64_t marginal = 0;
    // The row every reading was checked against. None when no row applied to any, and
    // none with `mixed` when the readings met different rows (or some none): the
    // settings changed the mode during the run, and no one pair of limits judges them.
    std::optional<EntryLimits> limits;
    bool mixed = false;

    // Pools `other` into these figures: one board's over several runs.
    void merge(const EntryFigures& other);
    // The capability against `limits`: none without them, for fewer than 2 readings or
    // no spread.
    std::optional<double> cpk() const;
};

// A board's figures by entry, index = entry.
using BoardEntries = std::vector<EntryFigures>;

// Adds the readings of `pass` (a completed one; one not completed adds none), checked
// against `rules` in the mode `differential` of the settings in force at the pass; no
// rules: none is checked.
void addReadings(BoardEntries& entries, const PassLine& pass, const limits::Limits* rules,
                 bool differential);

}  // namespace fifo::record
