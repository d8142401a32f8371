/*
 * Tests Qvl::GetRegionPixel for one, two and three axes and Qvl::GetRegionXZPixel, which turn a
 * region given in positions into a first index and an index count per axis. Index i lies at offset
 * + i * scale, and a region covers the indices between its ends, optionally widened by a
 * tolerance. Expected values come from hand-made tables and from a reference: RefAxis finds one
 * axis by trial, then Ref1d and Ref2d apply clipping and the rules for empty results. Far or
 * unusable input is checked against literals only, since the reference casts its quotients to
 * integers.
 */
#include <QdkVisionLib/Utils/Utils.h>
#include <QdkVisionLib/Common/Common.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>

namespace
{
// Given in positions, not indices: at scale 0.1 it amounts to 0.005 of an index, at scale 0.001 to
// half an index.
const double kTol = 0.0005;

/* Reference for one axis: the quotients formed as the conversion forms them, then the ends
 * found by trying integers. */
struct RefSpan
{
    // Wider than the int results under test, so values beyond the int range still fit. The count
    // is last - first + 1: 0 when no index fits, and possibly negative for a region of negative
    // length.
    long long first;
    long long count;
};

// Finds the span for start s, length n, offset o and scale c; a null t means no tolerance. It
// agrees with the conversion only while *t / c is at most 1, because this search may move an end
// by several indices and the conversion moves it by one. The quotients must be finite and fit long
// long.
RefSpan RefAxis(double s, double n, double o, double c, const double* t)
{
    // The rounding of these divisions decides the result: 0.3 / 0.1 gives slightly less than 3, so
    // the region 0 to 0.3 holds indices 0 to 2 without tolerance and 0 to 3 with it.
    const double u = (s - o) / c;
    const double v = (s + n - o) / c;
    long long first = LLONG_MAX;
    for (long long i = (long long)std::floor(u) - 3; i <= (long long)std::ceil(u) + 3; ++i)
    {
        // Without tolerance an index exactly on the end counts; with it the widened bound itself
        // is excluded.
        const bool ok = t ? ((double)i > u - *t / c) : ((double)i >= u);
        if (ok) { first = i; break; }
    }
    long long last = LLONG_MIN;
    for (long long i = (long long)std::ceil(v) + 3; i >= (long long)std::floor(v) - 3; --i)
    {
        const bool ok = t ? ((double)i < v + *t / c) : ((double)i <= v);
        if (ok) { last = i; break; }
    }
    // With u = 2.5 and v = 2.6, first is 3 and last is 2, a count of 0. With u = 10 and v = 5 the
    // count is 5 - 10 + 1 = -4.
    return {first, last - first + 1};
}

// Trims a span to the indices 0 to n - 1; both callers have already dealt with first >= n.
void RefClipEnds(RefSpan& s, long long n)
{
    // The front is cut first because the end test uses the moved start. First -10 with count 21
    // becomes 0 and 11; -30 with 11 would leave -19, which is raised to 0. A negative count whose
    // start lies inside the grid passes both lines unchanged.
    if (s.first < 0) { s.count = std::max(s.first + s.count, 0LL); s.first = 0; }
    if (s.first + s.count > n) s.count = std::max(n - s.first, 0LL);
}

RefSpan Ref1d(unsigned n, double o, double c, double s, double len, const double* t, int clip)
{
    RefSpan r = RefAxis(s, len, o, c, t);
    if (clip)
    {
        // A start past the end empties the run but is not moved: on a grid of 50 a start of 70
        // stays 70.
        if (r.first >= (long long)n) r.count = 0;
        else RefClipEnds(r, n);
    }
    return r;
}

void Ref2d(unsigned w, unsigned h, const kPoint64f& o, const kPoint64f& c, const Qvl::Region2d<double>& g,
           const kPoint64f* t, int clip, RefSpan& x, RefSpan& y)
{
    x = RefAxis(g.x, g.width, o.x, c.x, t ? &t->x : nullptr);
    y = RefAxis(g.y, g.height, o.y, c.y, t ? &t->y : nullptr);
    if (clip)
    {
        // One axis past its end empties both and skips clipping on both: with x starting at -10
        // and y at 20 on a grid of height 20, the starts stay -10 and 20.
        if (x.first >= (long long)w || y.first >= (long long)h) { x.count = 0; y.count = 0; }
        else { RefClipEnds(x, w); RefClipEnds(y, h); }
    }
    // Runs after clipping, which can create new zeros. Only an exact zero spreads to the other
    // axis; a count of -4 leaves both as they are.
    if (x.count == 0 || y.count == 0) { x.count = 0; y.count = 0; }
}

Qvl::Region2d<double> Rect(double x, double y, double w, double h)
{
    Qvl::Region2d<double> r;
    r.x = x; r.y = y; r.width = w; r.height = h; r.zAngle = 0.0;
    return r;
}

Qvl::Region3d<double> Box(double x, double y, double w, double h, double z, double d)
{
    Qvl::Region3d<double> r;
    r.x = x; r.y = y; r.width = w; r.height = h; r.zAngle = 0.0; r.z = z; r.depth = d;
    return r;
}
}

/* ---- one axis ------------------------------------------------------------------------------ */

struct AxisCase
{
    const char* name;
    double offset, scale, start, length;
    bool tolerance;
    unsigned count;
    int clip;
    int first, expectedCount;   // from the rules by hand
};

TEST(GetRegionPixel1d, TableMatchesRulesAndReference)
{
    // In the "3 steps" rows the start divides to just above 3, so index 3 is missed without
    // tolerance (4 to 6, count 3) and regained with it (3 to 6, count 4).
    const AxisCase cases[] = {
        // Worked cases: offset 0, scale 0.1.
        {"0..0.3 plain", 0, 0.1, 0.0, 0.3, false, 100, 0, 0, 3},
        {"0..0.3 tolerance", 0, 0.1, 0.0, 0.3, true, 100, 0, 0, 4},
        {"3 steps plain", 0, 0.1, 0.30000000000000004, 0.3, false, 100, 0, 4, 3},
        {"3 steps tolerance", 0, 0.1, 0.30000000000000004, 0.3, true, 100, 0, 3, 4},
        {"-3 steps plain", 0, 0.1, -0.30000000000000004, 0.3, false, 100, 0, -3, 3},
        {"-3 steps tolerance", 0, 0.1, -0.30000000000000004, 0.3, true, 100, 0, -3, 4},
        {"-1..1 unclipped", 0, 0.1, -1.0, 2.0, false, 50, 0, -10, 21},
        {"-1..1 clipped", 0, 0.1, -1.0, 2.0, false, 50, 1, 0, 11},
        {"between samples", 0, 0.1, 0.25, 0.01, false, 100, 0, 3, 0},
        {"between samples tolerance", 0, 0.1, 0.25, 0.01, true, 100, 0, 3, 0},
        // Quotients that round: 1.0 / 0.1 = 10, 0.7 / 0.1 = 6.999999999999999, 0.6 / 0.1 < 6.
        {"1.0/0.1", 0, 0.1, 1.0, 1.0, false, 100, 0, 10, 11},
        {"1.0/0.1 tolerance", 0, 0.1, 1.0, 1.0, true, 100, 0, 10, 11},
        {"0.7/0.1", 0, 0.1, 0.7, 0.0, false, 100, 0, 7, 0},
        {"0.7/0.1 tolerance", 0, 0.1, 0.7, 0.0, true, 100, 0, 7, 1},
        {"0.6..0.7 plain", 0, 0.1, 0.6, 0.1, false, 100, 0, 6, 1},
        {"0.6..0.7 tolerance", 0, 0.1, 0.6, 0.1, true, 100, 0, 6, 2},
        {"offset grid", 0.05, 0.1, 0.05 + 3 * 0.1, 5 * 0.1, true, 100, 0, 3, 6},
        {"negative grid", -12.345, 0.033, -12.345 + 7 * 0.033, 11 * 0.033, true, 100, 0, 7, 12},
        // Clipping.
        {"start at grid end", 0, 0.1, 5.0, 1.0, false, 50, 1, 50, 0},
        {"start past grid", 0, 0.1, 7.0, 1.0, true, 50, 1, 70, 0},
        {"end past grid", 0, 0.1, 4.0, 3.0, false, 50, 1, 40, 10},
        {"wholly before grid", 0, 0.1, -3.0, 1.0, false, 50, 1, 0, 0},
        {"negative size clipped", 0, 0.1, 1.0, -0.5, false, 50, 1, 10, -4},
        {"negative size unclipped", 0, 0.1, 1.0, -0.5, false, 50, 0, 10, -4},
    };
    for (const AxisCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        double tol = kTol;
        Qvl::RunLength<double> region = {k.start, k.length};
        Qvl::RunLength<int> px = {-77, -77};
        Qvl::GetRegionPixel(k.count, k.offset, k.scale, &region, &px, k.tolerance ? &tol : nullptr, k.clip);
        EXPECT_EQ(px.start, k.first);
        EXPECT_EQ(px.length, k.expectedCount);

        const RefSpan ref = Ref1d(k.count, k.offset, k.scale, k.start, k.length, k.tolerance ? &tol : nullptr, k.clip);
        EXPECT_EQ(px.start, ref.first);
        EXPECT_EQ(px.length, ref.count);
    }
}

TEST(GetRegionPixel1d, ToleranceMovesAnEndByOneIndexAtMost)
{
    // tp = 5 indices, yet each end moves by one: u = 2.5 gives 2, v = 4.5 gives 5.
    double tol = 0.5;
    Qvl::RunLength<double> region = {0.25, 0.2};
    Qvl::RunLength<int> px;
    Qvl::GetRegionPixel(100, 0.0, 0.1, &region, &px, &tol, 0);
    // RefAxis is not used here: with five indices of tolerance its search would stop at the edges
    // of its window, at -1 and 8. The literals follow the one-index rule, 5 - 2 + 1 = 4 for the
    // count.
    EXPECT_EQ(px.start, 2);
    EXPECT_EQ(px.length, 4);
}

TEST(GetRegionPixel1d, RandomRegionsNearTheGridMatchReference)
{
    std::mt19937_64 rng(42);
    const double scales[] = {0.1, 0.05, 0.033, 0.02, 0.0125, 0.2, 0.3};
    const double offsets[] = {0.0, -12.345, 7.2, 0.05, -0.1};
    // Shifts of 3e-4 and 4.9e-4 fall within kTol and 7e-4 falls outside, so both sides of the
    // tolerance limit are tried; 1e-12 probes ends that miss an index by almost nothing.
    const double jitters[] = {0.0, 1e-12, -1e-12, 3e-4, -3e-4, 4.9e-4, -4.9e-4, 7e-4, -7e-4, 0.01};
    std::uniform_int_distribution<int> index(-300, 300);
    std::uniform_int_distribution<int> size(-2, 200);
    std::uniform_int_distribution<int> pick(0, 1000);
    for (int trial = 0; trial < 200000; ++trial)
    {
        // The moduli 7, 5 and 10 equal the array lengths and have to change with them.
        const double c = scales[pick(rng) % 7];
        const double o = offsets[pick(rng) % 5];
        const double s = o + index(rng) * c + jitters[pick(rng) % 10];
        const double n = size(rng) * c + jitters[pick(rng) % 10];
        const unsigned count = (unsigned)(pick(rng) % 400);
        const int clip = pick(rng) % 2;
        double tol = kTol;
        const double* t = (pick(rng) % 2) ? &tol : nullptr;

        Qvl::RunLength<double> region = {s, n};
        Qvl::RunLength<int> px;
        Qvl::GetRegionPixel(count, o, c, &region, &px, const_cast<double*>(t), clip);
        const RefSpan ref = Ref1d(count, o, c, s, n, t, clip);
        ASSERT_EQ(px.start, ref.first) << "s " << s << " n " << n << " o " << o << " c " << c << " clip " << clip << " tol " << (t != nullptr);
        ASSERT_EQ(px.length, ref.count) << "s " << s << " n " << n << " o " << o << " c " << c << " clip " << clip << " tol " << (t != nullptr);
    }
}

TEST(GetRegionPixel1d, UnusableScaleOrPositionGivesEmptyRun)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double offset, scale, start, length; };
    // An infinite scale needs its own case, as it would divide every finite position to 0, a
    // plausible index. A start of -inf with length inf makes the end NaN.
    const Case cases[] = {
        {0, 0.0, 1.0, 1.0}, {0, -0.0, 1.0, 1.0}, {0, nan, 1.0, 1.0}, {0, inf, 1.0, 1.0},
        {0, 0.1, nan, 1.0}, {0, 0.1, 1.0, nan}, {0, 0.1, -inf, inf}, {nan, 0.1, 1.0, 1.0},
    };
    double tol = kTol;
    for (const Case& k : cases)
    {
        for (int clip = 0; clip < 2; ++clip)
        {
            Qvl::RunLength<double> region = {k.start, k.length};
            Qvl::RunLength<int> px = {-5, -5};
            Qvl::GetRegionPixel(100, k.offset, k.scale, &region, &px, &tol, clip);
            EXPECT_EQ(px.length, 0) << k.scale << " " << k.start << " " << k.length;
            EXPECT_EQ(px.start, 0);
        }
    }
}

TEST(GetRegionPixel1d, FarRegionsSaturateInsteadOfWrapping)
{
    double tol = kTol;
    // Wholly beyond the 32-bit index range: empty, the start saturated.
    Qvl::RunLength<double> far = {1e300, 1.0};
    Qvl::RunLength<int> px;
    Qvl::GetRegionPixel(100, 0.0, 0.1, &far, &px, &tol, 0);
    EXPECT_EQ(px.start, INT_MAX);
    EXPECT_EQ(px.length, 0);

    // Reaching from far below into the grid: clipping still gives the covered part.
    Qvl::RunLength<double> huge = {-1e12, 1e12 + 1.0};
    // The indices run from about -1e13 to 10. Clipping has to come before narrowing to int: the
    // saturated pair INT_MIN and INT_MAX adds up to -1, so clipping that would leave 0 indices
    // instead of 11.
    Qvl::GetRegionPixel(50, 0.0, 0.1, &huge, &px, &tol, 1);
    EXPECT_EQ(px.start, 0);
    EXPECT_EQ(px.length, 11);
    Qvl::GetRegionPixel(50, 0.0, 0.1, &huge, &px, &tol, 0);
    EXPECT_EQ(px.start, INT_MIN);
    EXPECT_EQ(px.length, INT_MAX);
}

/* ---- two axes ------------------------------------------------------------------------------ */

struct RectCase
{
    const char* name;
    unsigned width, height;
    Qvl::Region2d<double> region;
    bool tolerance;
    int clip;
    Qvl::Rect2d<int> expected;   // by hand from the rules
};

TEST(GetRegionPixel2d, TableMatchesRulesAndReference)
{
    // Expected values are listed as x, y, width, height. In "clip both sides" x covers -10 to 60
    // and is cut to 50 indices from 0, while y covers -10 to 5 and keeps 6.
    const RectCase cases[] = {
        {"worked x and y", 100, 100, Rect(0.30000000000000004, -0.30000000000000004, 0.3, 0.3), true, 0, {3, -3, 4, 4}},
        {"between samples zeroes both", 100, 100, Rect(0.25, 0.0, 0.01, 1.0), false, 0, {3, 0, 0, 0}},
        {"clip both sides", 50, 20, Rect(-1.0, -1.0, 7.0, 1.5), true, 1, {0, 0, 50, 6}},
        {"x right of grid keeps x and y", 50, 20, Rect(5.5, -1.0, 1.0, 1.0), false, 1, {55, -10, 0, 0}},
        {"y below grid end keeps x and y", 50, 20, Rect(-1.0, 2.0, 1.0, 1.0), false, 1, {-10, 20, 0, 0}},
        {"wholly left clips to zero", 50, 20, Rect(-3.0, 0.0, 1.0, 1.0), false, 1, {0, 0, 0, 0}},
        {"negative width survives unclipped", 50, 20, Rect(1.0, 0.0, -0.5, 1.0), false, 0, {10, 0, -4, 11}},
        {"negative width survives clipped", 50, 20, Rect(1.0, 0.0, -0.5, 1.0), false, 1, {10, 0, -4, 11}},
    };
    const kPoint64f offset = {0.0, 0.0};
    const kPoint64f scale = {0.1, 0.1};
    for (const RectCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        kPoint64f tol = {kTol, kTol};
        Qvl::Rect2d<int> px = {-9, -9, -9, -9};
        Qvl::GetRegionPixel(k.width, k.height, offset, scale, &k.region, &px, k.tolerance ? &tol : nullptr, k.clip);
        EXPECT_EQ(px.x, k.expected.x);
        EXPECT_EQ(px.y, k.expected.y);
        EXPECT_EQ(px.width, k.expected.width);
        EXPECT_EQ(px.height, k.expected.height);

        RefSpan rx, ry;
        Ref2d(k.width, k.height, offset, scale, k.region, k.tolerance ? &tol : nullptr, k.clip, rx, ry);
        EXPECT_EQ(px.x, rx.first);
        EXPECT_EQ(px.width, rx.count);
        EXPECT_EQ(px.y, ry.first);
        EXPECT_EQ(px.height, ry.count);
    }
}

TEST(GetRegionPixel2d, RandomRegionsMatchReference)
{
    std::mt19937_64 rng(9);
    std::uniform_int_distribution<int> index(-80, 200);
    std::uniform_int_distribution<int> size(-1, 120);
    std::uniform_int_distribution<int> pick(0, 1000);
    const double jitters[] = {0.0, 1e-12, -1e-12, 4e-4, -4e-4, 6e-4, -6e-4};
    for (int trial = 0; trial < 50000; ++trial)
    {
        const kPoint64f offset = {-3.3 + 0.01 * (pick(rng) % 7), 1.7 - 0.02 * (pick(rng) % 5)};
        const kPoint64f scale = {(pick(rng) % 2) ? 0.1 : 0.033, (pick(rng) % 2) ? 0.05 : 0.02};
        // C++ leaves open in which order these arguments draw from rng, so the regions may differ
        // between compilers. The comparison holds regardless, because the conversion and the
        // reference get the same region.
        const Qvl::Region2d<double> region = Rect(offset.x + index(rng) * scale.x + jitters[pick(rng) % 7],
                                                  offset.y + index(rng) * scale.y + jitters[pick(rng) % 7],
                                                  size(rng) * scale.x + jitters[pick(rng) % 7],
                                                  size(rng) * scale.y + jitters[pick(rng) % 7]);
        const unsigned w = (unsigned)(pick(rng) % 150), h = (unsigned)(pick(rng) % 150);
        const int clip = pick(rng) % 2;
        kPoint64f tol = {kTol, kTol};
        kPoint64f* t = (pick(rng) % 2) ? &tol : nullptr;

        Qvl::Rect2d<int> px;
        Qvl::GetRegionPixel(w, h, offset, scale, &region, &px, t, clip);
        RefSpan rx, ry;
        Ref2d(w, h, offset, scale, region, t, clip, rx, ry);
        ASSERT_EQ(px.x, rx.first);
        ASSERT_EQ(px.width, rx.count);
        ASSERT_EQ(px.y, ry.first);
        ASSERT_EQ(px.height, ry.count);
    }
}

TEST(GetRegionPixel2d, ZeroScaleOnOneAxisEmptiesBoth)
{
    const kPoint64f offset = {0.0, 0.0};
    const kPoint64f scale = {0.1, 0.0};
    const Qvl::Region2d<double> region = Rect(0.0, 0.0, 1.0, 1.0);
    Qvl::Rect2d<int> px;
    Qvl::GetRegionPixel(50, 50, offset, scale, &region, &px, nullptr, 1);
    EXPECT_EQ(px.width, 0);
    EXPECT_EQ(px.height, 0);
}

/* ---- X-Z plane ----------------------------------------------------------------------------- */

TEST(GetRegionXZPixel, SecondAxisClipsToSixteenBitRange)
{
    struct Case
    {
        const char* name;
        double y, height;
        int clip;
        int expectedY, expectedHeight;
    };
    // Scale 1 on the second axis: indices equal positions.
    const Case cases[] = {
        {"-40000..40000 clipped", -40000.0, 80000.0, 1, -32768, 65536},
        {"-40000..40000 unclipped", -40000.0, 80000.0, 0, -40000, 80001},
        {"starting at 32768", 32768.0, 10.0, 1, 32768, 0},
        {"ending past 32767", 32000.0, 2000.0, 1, 32000, 768},
        {"ending before -32768", -40000.0, 100.0, 1, -32768, 0},
        {"inside", -5.0, 10.0, 1, -5, 11},
    };
    const kPoint64f offset = {0.0, 0.0};
    const kPoint64f scale = {0.1, 1.0};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        const Qvl::Region2d<double> region = Rect(0.0, k.y, 1.0, k.height);
        Qvl::Rect2d<int> px;
        // One grid size is passed, for the first axis; the second clips to the fixed range -32768
        // to 32767, which is 65536 indices. A run from 32000 keeps 32767 - 32000 + 1 = 768 of
        // them. A start of 32768 is past the end and therefore stays, with count 0.
        Qvl::GetRegionXZPixel(100, offset, scale, &region, &px, nullptr, k.clip);
        EXPECT_EQ(px.y, k.expectedY);
        // An empty second axis empties the first as well; otherwise x covers 0 to 1.0 in steps of
        // 0.1, which is 11 indices.
        const bool empty = (k.expectedHeight == 0);
        EXPECT_EQ(px.height, k.expectedHeight);
        EXPECT_EQ(px.x, 0);
        EXPECT_EQ(px.width, empty ? 0 : 11);
    }
}

TEST(GetRegionXZPixel, FirstAxisClipsLikeTwoDimensions)
{
    const kPoint64f offset = {0.0, 0.0};
    const kPoint64f scale = {0.1, 1.0};
    kPoint64f tol = {kTol, kTol};
    Qvl::Rect2d<int> px;

    const Qvl::Region2d<double> past = Rect(12.0, 0.0, 1.0, 5.0);
    Qvl::GetRegionXZPixel(100, offset, scale, &past, &px, &tol, 1);
    // Index 120 is past the 100 of the grid, so the start stays and both counts drop to 0,
    // although y alone would hold 6 indices.
    EXPECT_EQ(px.x, 120);
    EXPECT_EQ(px.y, 0);
    EXPECT_EQ(px.width, 0);
    EXPECT_EQ(px.height, 0);

    const Qvl::Region2d<double> across = Rect(-0.5, 0.0, 11.0, 5.0);
    Qvl::GetRegionXZPixel(100, offset, scale, &across, &px, &tol, 1);
    EXPECT_EQ(px.x, 0);
    EXPECT_EQ(px.width, 100);
    EXPECT_EQ(px.height, 6);
}

/* ---- three axes ---------------------------------------------------------------------------- */

TEST(GetRegionPixel3d, DepthCountZeroEmptiesAllThree)
{
    const kPoint3d64f offset = {0.0, 0.0, 0.0};
    const kPoint3d64f scale = {0.1, 0.1, 0.01};
    // z band 0.0025..0.0075 holds no height index.
    const Qvl::Region3d<double> box = Box(0.0, 0.0, 1.0, 1.0, 0.0025, 0.005);
    for (int clip = 0; clip < 2; ++clip)
    {
        Qvl::Rect3d<int> px;
        Qvl::GetRegionPixel(50, 50, offset, scale, &box, &px, nullptr, clip);
        EXPECT_EQ(px.x, 0);
        EXPECT_EQ(px.y, 0);
        // The band divides to 0.25 and 0.75, so the first index is 1 and the last 0. The starts
        // are kept while the three counts become 0, with or without clipping.
        EXPECT_EQ(px.z, 1);
        EXPECT_EQ(px.width, 0);
        EXPECT_EQ(px.height, 0);
        EXPECT_EQ(px.depth, 0);
    }
}

TEST(GetRegionPixel3d, HeightAxisIsNeverClipped)
{
    const kPoint3d64f offset = {0.0, 0.0, -1.0};
    const kPoint3d64f scale = {0.1, 0.1, 0.001};
    kPoint3d64f tol = {kTol, kTol, kTol};
    // z from -100 mm over 200 mm: indices -99000..101000, far beyond any 16-bit height.
    const Qvl::Region3d<double> box = Box(-1.0, 0.5, 2.0, 1.0, -100.0, 200.0);
    Qvl::Rect3d<int> px;
    Qvl::GetRegionPixel(50, 50, offset, scale, &box, &px, &tol, 1);
    EXPECT_EQ(px.x, 0);
    EXPECT_EQ(px.width, 11);
    EXPECT_EQ(px.y, 5);
    EXPECT_EQ(px.height, 11);
    // At scale 0.001 the tolerance is half an index, still within the limit up to which RefAxis
    // agrees with the conversion.
    const RefSpan rz = RefAxis(-100.0, 200.0, -1.0, 0.001, &tol.z);
    EXPECT_EQ(px.z, rz.first);
    EXPECT_EQ(px.depth, rz.count);
    EXPECT_LT(px.z, -32768);
}

TEST(GetRegionPixel3d, TwoDimensionalEmptinessEmptiesDepth)
{
    const kPoint3d64f offset = {0.0, 0.0, 0.0};
    const kPoint3d64f scale = {0.1, 0.1, 0.01};
    const Qvl::Region3d<double> box = Box(6.0, 0.0, 1.0, 1.0, 0.0, 1.0);
    Qvl::Rect3d<int> px;
    Qvl::GetRegionPixel(50, 50, offset, scale, &box, &px, nullptr, 1);
    // x starts at 6.0 / 0.1 = 60 on a grid of 50, so width and height vanish and depth follows,
    // though z alone would hold 101 indices. The starts keep their values.
    EXPECT_EQ(px.x, 60);
    EXPECT_EQ(px.z, 0);
    EXPECT_EQ(px.width, 0);
    EXPECT_EQ(px.height, 0);
    EXPECT_EQ(px.depth, 0);
}

TEST(GetRegionPixel3d, SurfaceDataFormEqualsExplicitForm)
{
    Qvl::SurfaceInputData data = {};
    data.width = 40;
    data.height = 30;
    data.offset = {-1.0, -2.0, 5.0};
    data.scale = {0.05, 0.1, 0.002};
    kPoint3d64f tol = {kTol, kTol, kTol};
    // The first box begins left of the grid and runs past its end in y. The third starts at index
    // (3, 7, 3) with positions formed by rounded arithmetic, where the tolerance decides whether
    // an end index is kept.
    const Qvl::Region3d<double> boxes[] = {
        Box(-1.5, -2.0, 1.0, 10.0, 5.0, 0.1),
        Box(0.0, 0.0, 0.3, 0.3, 4.9, 0.3),
        Box(-1.0 + 3 * 0.05, -2.0 + 7 * 0.1, 5 * 0.05, 4 * 0.1, 5.0 + 3 * 0.002, 8 * 0.002),
    };
    for (const Qvl::Region3d<double>& box : boxes)
    {
        for (int clip = 0; clip < 2; ++clip)
        {
            Qvl::Rect3d<int> a, b;
            Qvl::GetRegionPixel(&data, &box, &a, &tol, clip);
            Qvl::GetRegionPixel(data.width, data.height, data.offset, data.scale, &box, &b, &tol, clip);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.z, b.z);
            EXPECT_EQ(a.width, b.width);
            EXPECT_EQ(a.height, b.height);
            EXPECT_EQ(a.depth, b.depth);

            // And each axis as the reference has it before the emptiness rules.
            RefSpan rx = RefAxis(box.x, box.width, data.offset.x, data.scale.x, &tol.x);
            RefSpan rz = RefAxis(box.z, box.depth, data.offset.z, data.scale.z, &tol.z);
            // The reference spans are unclipped and ignore the emptiness rules, so x is compared
            // only where neither applies. The height axis is not clipped and keeps its start even
            // in an empty result, so z is compared on each pass.
            if (!clip && b.width != 0) { EXPECT_EQ(b.x, rx.first); EXPECT_EQ(b.width, rx.count); }
            EXPECT_EQ(b.z, rz.first);
        }
    }
}
