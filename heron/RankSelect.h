/* The value of one rank among many doubles without holding them all: the values are produced
 * again, in the same order, by a scan that the caller repeats, and narrowed by 16 bits of their
 * order key at a time until few enough are left to select among directly. */
#ifndef HERON_RANK_SELECT_H
#define HERON_RANK_SELECT_H

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace HeronRank
{
/* Up to this many values are selected among directly. */
const uint64_t kDirect = 1u << 16;
/* Buckets of one narrowing step. */
const uint64_t kBuckets = 1u << 16;

/* Doubles as unsigned keys in the same order (negative values reversed below the positive ones,
 * -0 just below +0). */
inline uint64_t OrderKey(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

inline double FromKey(uint64_t key)
{
    const uint64_t bits = (key & 0x8000000000000000ull) ? key & 0x7FFFFFFFFFFFFFFFull : ~key;
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

/* Counts of 16-bit buckets, spread over four tables in turn so that a run of values in one
 * bucket does not wait on its own previous count; folded into 64-bit counts at the end, and
 * whenever a table could reach its 32-bit limit. `lanes` holds 4 * kBuckets zeroed counts. */
class Histogram
{
public:
    Histogram(uint32_t* lanes, uint64_t* counts) : _lanes(lanes), _counts(counts) {}

    void Add(uint64_t bucket)
    {
        ++_lanes[(_turn & 3) * kBuckets + bucket];
        ++_turn;
        if (_turn == kFoldAfter) Fold();
    }

    /* Adds the tables into the counts and zeroes them. */
    void Fold()
    {
        for (uint64_t b = 0; b < kBuckets; ++b)
        {
            _counts[b] += (uint64_t)_lanes[b] + _lanes[kBuckets + b] + _lanes[2 * kBuckets + b] + _lanes[3 * kBuckets + b];
        }
        std::fill(_lanes, _lanes + 4 * kBuckets, 0u);
        _turn = 0;
    }

private:
    static const uint64_t kFoldAfter = 0xFFFFFFFFull;   // no table holds more than a quarter of it
    uint32_t* _lanes;
    uint64_t* _counts;
    uint64_t _turn = 0;
};

/* The value of rank k (from 0) of the n values that scan(f) passes to f, f(double), in the same
 * order on every call.
 *
 * `direct` holds room for kDirect values; when n is at most kDirect and `filled` is true it
 * already holds all n values in scan order (gathered by the caller's own pass). `counts` holds
 * room for kBuckets counts; when `counted` is true it already holds the counts of the values' top
 * 16 key bits over all n values. `lanes` holds 4 * kBuckets zeroed 32-bit counts, zeroed again on
 * return. `nextCounts`, when given, holds the counts of the next 16 key bits of the values whose
 * top 16 bits are `nextBucket`: a caller that guessed the first step's bucket saves a pass.
 *
 * The result is the one of std::nth_element over all values in scan order when n is at most
 * kDirect; otherwise the first step splits -0 from +0 and every later tie is between equal bit
 * patterns, so the value of rank k is unique. */
template <typename Scan>
double SelectRank(Scan&& scan, uint64_t n, uint64_t k, double* direct, bool filled, uint64_t* counts, bool counted,
                  uint32_t* lanes, const uint64_t* nextCounts = nullptr, uint64_t nextBucket = 0)
{
    if (n <= kDirect)
    {
        if (!filled)
        {
            uint64_t at = 0;
            scan([&](double v) { direct[at++] = v; });
        }
        std::nth_element(direct, direct + k, direct + n);
        return direct[k];
    }

    // Narrow to the bucket of rank k, 16 key bits at a time; prefix holds the bits fixed so far.
    uint64_t prefix = 0;
    int shift = 48;
    uint64_t left = n;
    for (;; shift -= 16)
    {
        if (shift == 32 && nextCounts && prefix == nextBucket)
        {
            std::copy(nextCounts, nextCounts + kBuckets, counts);
        }
        else if (shift < 48 || !counted)
        {
            std::fill(counts, counts + kBuckets, (uint64_t)0);
            const int above = shift + 16;
            const int at = shift;
            const uint64_t fixed = prefix;
            Histogram histogram(lanes, counts);
            scan([&](double v) {
                const uint64_t key = OrderKey(v);
                if (above < 64 && (key >> above) != fixed) return;
                histogram.Add((key >> at) & 0xFFFF);
            });
            histogram.Fold();
        }
        uint64_t below = 0;
        uint64_t bucket = 0;
        while (below + counts[bucket] <= k) below += counts[bucket++];
        k -= below;
        left = counts[bucket];
        prefix = (prefix << 16) | bucket;
        if (left <= kDirect || shift == 0) break;
    }
    // Every key bit fixed: all the values left are one bit pattern.
    if (shift == 0) return FromKey(prefix);

    uint64_t at = 0;
    scan([&](double v) {
        if ((OrderKey(v) >> shift) == prefix && at < left) direct[at++] = v;
    });
    std::nth_element(direct, direct + k, direct + left);
    return direct[k];
}
}

#endif
