/*
 * Converts a pass's words to volts and sorts each against its entry's limit row, tallying the
 * out-of-limit and marginal ones and writing a line only for the former.
 */
#include "run/readings_check.h"

#include <algorithm>

#include "board/registers.h"

namespace fifo::run {

ReadingsVerdict checkReadings(const limits::Limits& limits, const depth_check::PassOutcome& outcome,
                              bool differential, std::vector<std::string>& lines) {
    ReadingsVerdict verdict;
    if (!outcome.depthRead) {
        return verdict;
    }
    const auto words = outcome.wordsRead();
    // Either count can be the smaller: depth 5 with 8 words checks entries 0 to 4, and so does
    // depth 8 with 5 words, which keeps words[i] in range.
    const std::size_t readings = std::min<std::size_t>(outcome.depth, words.size());
    for (std::size_t i = 0; i < readings; ++i) {
        const int entry = static_cast<int>(i);
        const limits::Row* row = limits.find(entry, differential);
        // An entry without a row counts in neither total.
        if (row == nullptr) {
            continue;
        }
        const double volts = board::SampleToVolts(words[i]);
        switch (limits::classify(row, volts)) {
            case limits::Verdict::out:
                ++verdict.outOfLimits;
                lines.push_back(limits::limitLine(entry, volts, *row));
                break;
            case limits::Verdict::marginal:
                ++verdict.marginal;
                break;
            case limits::Verdict::unchecked:
            case limits::Verdict::inLimits:
                break;
        }
    }
    return verdict;
}

}  // namespace fifo::run
