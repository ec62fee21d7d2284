// The streaming figures against a two-pass computation over the same readings, and
// pooling by merge against one stream of all of them.

#include "limits/capability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using fifo::limits::Moments;

// The reference figures. sd stays empty below two readings, where a sample deviation is not
// defined.
struct TwoPass {
    double mean = 0;
    std::optional<double> sd;
};

// Takes the mean first and then the squared distances from it, dividing by n - 1. For {1.0, 1.5}
// the mean is 1.25, the squares add up to 0.125, and sd is the root of 0.125 / 1, about 0.354.
TwoPass twoPass(const std::vector<double>& v) {
    TwoPass t;
    // Without this return the mean would be 0.0 / 0, which is NaN.
    if (v.empty()) {
        return t;
    }
    t.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    if (v.size() >= 2) {
        double squares = 0;
        for (const double x : v) {
            squares += (x - t.mean) * (x - t.mean);
        }
        t.sd = std::sqrt(squares / static_cast<double>(v.size() - 1));
    }
    return t;
}

Moments streamed(const std::vector<double>& v) {
    Moments m;
    for (const double x : v) {
        m.add(x);
    }
    return m;
}

// Readings near 1.22 V that differ by microvolts: a sum of squares would lose them.
std::vector<double> nearOneVolt() {
    std::vector<double> v;
    for (int i = 0; i < 10'000; ++i) {
        // 7919 leaves 2 when divided by 13, so the remainder steps through 0 to 12 out of order
        // and the offsets run from -6 to +6 microvolts: -6 for i = 0, -4 for i = 1. The largest
        // product, about 79 million, fits in an int.
        v.push_back(1.22 + 1e-6 * ((i * 7919) % 13 - 6));
    }
    return v;
}

struct FiguresCase {
    std::string name;
    std::vector<double> readings;
};

class Figures : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(Figures, AgreeWithTwoPasses) {
    const FiguresCase& c = GetParam();
    const Moments m = streamed(c.readings);
    const TwoPass want = twoPass(c.readings);
    ASSERT_EQ(m.count, c.readings.size()) << c.name;
    // An empty set ends here, because min_element would return end(), which must not be
    // dereferenced.
    if (c.readings.empty()) {
        EXPECT_FALSE(m.sd()) << c.name;
        return;
    }
    // The tolerance is relative, with a small absolute floor for means close to zero.
    EXPECT_NEAR(m.mean, want.mean, 1e-12 * std::abs(want.mean) + 1e-15) << c.name;
    ASSERT_EQ(m.sd().has_value(), want.sd.has_value()) << c.name;
    if (want.sd) {
        EXPECT_NEAR(*m.sd(), *want.sd, 1e-9 * *want.sd + 1e-15) << c.name;
    }
    EXPECT_EQ(m.min, *std::min_element(c.readings.begin(), c.readings.end())) << c.name;
    EXPECT_EQ(m.max, *std::max_element(c.readings.begin(), c.readings.end())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Readings, Figures,
    ::testing::Values(FiguresCase{"none", {}}, FiguresCase{"one", {0.3125}},
                      FiguresCase{"two", {1.0, 1.5}},
                      FiguresCase{"negative and positive", {-4.9996875, 0.0003125, 4.9996875}},
                      FiguresCase{"microvolts apart near 1.22 V", nearOneVolt()}),
    [](const auto& info) {
        // Test names may not contain blanks or dots, so these become underscores. The cast is
        // needed because isalnum is undefined for negative char values.
        std::string n = info.param.name;
        for (char& ch : n) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return n;
    });

// Cpk divides by sd, so it must come back empty both for a spread of exactly 0 and for a single
// reading, which has no sd.
TEST(Figures, EqualReadingsHaveNoSpreadAndNoCpk) {
    const Moments m = streamed(std::vector<double>(1000, 1.2199999999999999734));
    ASSERT_TRUE(m.sd());
    EXPECT_EQ(*m.sd(), 0.0);
    EXPECT_FALSE(fifo::limits::cpk(m, 1.2, 1.24));
    EXPECT_FALSE(fifo::limits::cpk(streamed({1.22}), 1.2, 1.24)) << "one reading";
}

TEST(Figures, CpkIsTheNearerLimitOverThreeSigma) {
    const std::vector<double> v = {1.21, 1.22, 1.23, 1.215, 1.225};
    const TwoPass t = twoPass(v);
    const Moments m = streamed(v);
    // Nearer the high limit, nearer the low one, and a mean outside the limits.
    for (const auto& [low, high] :
         std::vector<std::pair<double, double>>{{1.15, 1.24}, {1.2, 1.3}, {1.23, 1.3}}) {
        // The mean is 1.22 and sd about 0.0079. Limits 1.15 to 1.24 give 0.02 / 0.0237, about
        // 0.84; limits 1.23 to 1.3 give about -0.42, so a mean outside the limits yields a
        // negative value, not an empty one.
        const double want = std::min(high - t.mean, t.mean - low) / (3 * *t.sd);
        ASSERT_TRUE(fifo::limits::cpk(m, low, high));
        EXPECT_NEAR(*fifo::limits::cpk(m, low, high), want, 1e-9) << low << " to " << high;
    }
}

TEST(Figures, MergedPartsEqualOneStream) {
    const std::vector<double> all = nearOneVolt();
    const Moments whole = streamed(all);
    // Cuts at 0 and at the end merge with an empty part, whose initial min and max must not leak
    // into the result. The cut at 1 merges a part that has no sd yet.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4999}, all.size()}) {
        Moments a = streamed({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut)});
        const Moments b = streamed({all.begin() + static_cast<std::ptrdiff_t>(cut), all.end()});
        a.merge(b);
        EXPECT_EQ(a.count, whole.count) << "cut at " << cut;
        EXPECT_NEAR(a.mean, whole.mean, 1e-13) << "cut at " << cut;
        EXPECT_NEAR(*a.sd(), *whole.sd(), 1e-9 * *whole.sd()) << "cut at " << cut;
        EXPECT_EQ(a.min, whole.min) << "cut at " << cut;
        EXPECT_EQ(a.max, whole.max) << "cut at " << cut;
    }
}

}  // namespace
