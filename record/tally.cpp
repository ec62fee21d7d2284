/*
 * Turns the facts of one pass into failure kinds and readable text, and adds them up per board and
 * per run. showsKind is the one test of a kind: BoardTally::add counts by it and kindNames names
 * by it, so counts and names agree. failureText tests the facts itself and words both a low and a
 * high depth alike. RunSummary's totals are summed from its boards at each call, so they need no
 * updating.
 */
#include "record/tally.h"

#include <algorithm>
#include <cmath>

namespace fifo::record {

// A pass without a depth shows none of the three depth kinds, and depthWrong comes first in each
// test so that an empty depth is not dereferenced. With 16 expected, 15 is depthLow, 17 depthHigh
// and 0x80000001 depthAbsurd but not depthHigh. facts.ok is not looked at here: the callers in
// this file sort out good passes first.
bool showsKind(const PassFacts& facts, FailureKind kind) {
    const bool depthWrong = facts.depth && *facts.depth != facts.expected;
    switch (kind) {
        case FailureKind::depthLow:
            return depthWrong && *facts.depth < facts.expected;
        case FailureKind::depthHigh:
            return depthWrong && *facts.depth > facts.expected && *facts.depth <= absurdDepthAbove;
        case FailureKind::depthAbsurd:
            return depthWrong && *facts.depth > absurdDepthAbove;
        case FailureKind::stillBusy:
            return facts.stuck > 0;
        case FailureKind::endedEarly:
            return !facts.error.empty();
        case FailureKind::outOfLimits:
            return facts.outOfLimits > 0;
    }
    return false;
}

std::string failureText(const PassFacts& facts) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += text.empty() ? "" : "; ";
        text += part;
    };
    if (facts.stuck > 0) {
        add(std::to_string(facts.stuck) +
            (facts.stuck == 1 ? " conversion still busy" : " conversions still busy"));
    }
    if (facts.depth && *facts.depth != facts.expected) {
        add("Error, FIFO has wrong amount of data: " + std::to_string(*facts.depth) +
            " != " + std::to_string(facts.expected));
    }
    if (!facts.error.empty()) {
        add("Error, pass ended early: " + std::string(facts.error));
    }
    if (facts.outOfLimits > 0) {
        add(std::to_string(facts.outOfLimits) +
            (facts.outOfLimits == 1 ? " reading out of limits" : " readings out of limits"));
    }
    return text;
}

void BoardTally::add(const PassFacts& facts) {
    ++passes;
    lastPass = facts.pass;
    late += facts.late ? 1 : 0;
    // Counted before the return for good passes, so that a good pass with marginal readings is
    // included.
    marginal += facts.marginal > 0 && facts.outOfLimits == 0 ? 1 : 0;
    if (facts.ok) {
        ++goodRun;
        longestGoodRun = std::max(longestGoodRun, goodRun);
        return;
    }
    ++failed;
    goodRun = 0;
    // The index serves as both the kind and its place in byKind, so the enumerators must run from
    // 0 without gaps. One pass can raise several counts: their sum may exceed `failed`.
    for (std::size_t k = 0; k < failureKinds; ++k) {
        if (showsKind(facts, static_cast<FailureKind>(k))) {
            ++byKind[k];
        }
    }
    FailedPass failure{facts.pass, facts.time, failureText(facts)};
    // The list stops growing at listedFailures, while `last` is replaced by every failure. The
    // copy must come before the move below.
    if (firstFailed.size() < listedFailures) {
        firstFailed.push_back(failure);
    }
    last = std::move(failure);
}

std::string failedShare(std::uint64_t failed, std::uint64_t passes) {
    // Formatted from whole hundredths, never by printf: the C library's locale (which
    // the window's toolkit sets from the user's) must not turn the point into a comma.
    const double percent = 100.0 * static_cast<double>(failed) / static_cast<double>(passes);
    // 1 failure in 416 passes is 0.2403...%, so 24 hundredths and "0.24%". 1 in 30,000 rounds to 0
    // hundredths and takes the "<0.01%" branch.
    const auto hundredths = static_cast<std::uint64_t>(std::llround(percent * 100.0));
    if (failed > 0 && hundredths == 0) {
        return "<0.01%";
    }
    if (failed < passes && hundredths == 10'000) {
        return ">99.99%";
    }
    const std::uint64_t fraction = hundredths % 100;
    // The added zero keeps two decimals: 5 hundredths give "0.05%", not "0.5%".
    return std::to_string(hundredths / 100) + (fraction < 10 ? ".0" : ".") +
           std::to_string(fraction) + "%";
}

std::string shareText(std::uint64_t failed, std::uint64_t passes) {
    return passes == 0 ? "-" : failedShare(failed, passes);
}

std::string kindNames(const PassFacts& facts) {
    std::string names;
    if (facts.ok) {
        return names;
    }
    for (std::size_t k = 0; k < failureKinds; ++k) {
        if (showsKind(facts, static_cast<FailureKind>(k))) {
            names += names.empty() ? "" : "+";
            names += failureKindNames[k];
        }
    }
    return names;
}

std::uint64_t RunSummary::passes() const {
    std::uint64_t sum = 0;
    for (const BoardTally& b : boards) {
        sum += b.passes;
    }
    return sum;
}

std::uint64_t RunSummary::failed() const {
    std::uint64_t sum = 0;
    for (const BoardTally& b : boards) {
        sum += b.failed;
    }
    return sum;
}

}  // namespace fifo::record
