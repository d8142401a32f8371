/* The rank selection that produces its values again instead of holding them, against sorting
 * all of them. */
#include "heron/RankSelect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
uint64_t Bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}

struct Selection
{
    double value;
    int scans;
};

/* The selection over `values`, with the first pass done as the caller does it: the values
 * gathered while they fit and the top 16 key bits counted; with a guessed top bucket
 * (guess >= 0), the next 16 bits of that bucket's values too. */
Selection Select(const std::vector<double>& values, uint64_t k, int64_t guess = -1)
{
    std::vector<double> direct(HeronRank::kDirect);
    std::vector<uint64_t> counts(HeronRank::kBuckets, 0), next(HeronRank::kBuckets, 0);
    std::vector<uint32_t> lanes(4 * HeronRank::kBuckets, 0);
    HeronRank::Histogram top(lanes.data(), counts.data());
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i < direct.size()) direct[i] = values[i];
        const uint64_t key = HeronRank::OrderKey(values[i]);
        top.Add(key >> 48);
        if ((int64_t)(key >> 48) == guess) ++next[(key >> 32) & 0xFFFF];
    }
    top.Fold();
    int scans = 0;
    auto scan = [&](auto&& f) {
        ++scans;
        for (double v : values) f(v);
    };
    const double value = HeronRank::SelectRank(scan, values.size(), k, direct.data(), true, counts.data(), true, lanes.data(),
                                               guess >= 0 ? next.data() : nullptr, guess >= 0 ? (uint64_t)guess : 0);
    for (uint32_t lane : lanes) EXPECT_EQ(lane, 0u);
    return {value, scans};
}

std::vector<double> Values(const std::string& kind, size_t n, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::vector<double> v(n);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    std::uniform_int_distribution<int> few(-3, 3);
    std::uniform_int_distribution<uint64_t> ulps(0, 4000);
    for (size_t i = 0; i < n; ++i)
    {
        if (kind == "wide") v[i] = wide(random);
        else if (kind == "constant") v[i] = 0.125;
        else if (kind == "few") v[i] = 0.001 * few(random);   // repeats, both zeros among them
        else if (kind == "signedZeros") v[i] = (random() & 1) ? 0.0 : -0.0;
        else if (kind == "ulps")
        {
            // Neighbours of 1.0: all share the top 32 key bits, some the top 48.
            const double one = 1.0;
            uint64_t b = Bits(one) + ulps(random);
            std::memcpy(&v[i], &b, sizeof(b));
        }
        else if (kind == "tiny") v[i] = std::ldexp((double)few(random), -1070);   // subnormals
        else v[i] = std::ldexp(wide(random), few(random) * 300);
    }
    return v;
}

TEST(HeronRankSelect, EveryRankMatchesSorting)
{
    const char* kinds[] = {"wide", "constant", "few", "signedZeros", "ulps", "tiny", "spread"};
    const size_t sizes[] = {1, 2, 7, 1000, 65535, 65536, 65537, 70001, 300000};
    unsigned seed = 1;
    for (const char* kind : kinds)
        for (size_t n : sizes)
        {
            const std::vector<double> values = Values(kind, n, seed++);
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            // The same ranking with -0 below +0, which the large selections use.
            std::vector<double> keyed = values;
            std::sort(keyed.begin(), keyed.end(),
                      [](double a, double b) { return HeronRank::OrderKey(a) < HeronRank::OrderKey(b); });
            for (uint64_t k : {(uint64_t)0, (uint64_t)n / 2, (uint64_t)n - 1, (uint64_t)(n / 3)})
            {
                SCOPED_TRACE(std::string(kind) + " n " + std::to_string(n) + " k " + std::to_string(k));
                const Selection run = Select(values, k);
                EXPECT_EQ(run.value, sorted[k]);
                if (n <= HeronRank::kDirect)
                {
                    // Exactly what selection over all values in their order gives, zeros included.
                    std::vector<double> copy = values;
                    std::nth_element(copy.begin(), copy.begin() + (long)k, copy.end());
                    EXPECT_EQ(Bits(run.value), Bits(copy[k]));
                    EXPECT_EQ(run.scans, 0);
                }
                else
                {
                    EXPECT_EQ(Bits(run.value), Bits(keyed[k]));
                    // One pass per narrowing step after the first and one to gather the last
                    // bucket: never more than three passes over the values.
                    EXPECT_LE(run.scans, 3);
                    // A right guess of the top bucket saves a pass; a wrong one costs none.
                    const int64_t right = (int64_t)(HeronRank::OrderKey(keyed[k]) >> 48);
                    const Selection guessed = Select(values, k, right);
                    EXPECT_EQ(Bits(guessed.value), Bits(keyed[k]));
                    EXPECT_LE(guessed.scans, std::max(run.scans - 1, 1));
                    const Selection wrong = Select(values, k, right ^ 1);
                    EXPECT_EQ(Bits(wrong.value), Bits(keyed[k]));
                    EXPECT_EQ(wrong.scans, run.scans);
                }
            }
        }
}

TEST(HeronRankSelect, KeysKeepTheOrderOfDoubles)
{
    const double values[] = {-std::numeric_limits<double>::infinity(), -1e300, -1.0, -1e-310, -0.0, 0.0, 1e-310, 1.0,
                             1e300, std::numeric_limits<double>::infinity()};
    for (size_t i = 0; i + 1 < sizeof(values) / sizeof(values[0]); ++i)
    {
        EXPECT_LT(HeronRank::OrderKey(values[i]), HeronRank::OrderKey(values[i + 1])) << i;
        EXPECT_EQ(Bits(HeronRank::FromKey(HeronRank::OrderKey(values[i]))), Bits(values[i])) << i;
    }
}
}
