/* Every extraction method on small fixtures, against a plain computation in the test: sorting for
 * the medians and percentiles, unit cells for the centroid, explicit tie rules for the extremes. */
#include "heron/HeronRig.h"

#include <Qdk/QdkToolCfg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace HeronTest;

struct Cell
{
    int c, r, h;
};

struct Fixture
{
    std::string name;
    QdkHost::HeightMap map;
    int c0, r0, c1, r1;          /* measure cells */
    double zMin, zMax;           /* the measure region's height band, mm */
    double low = 10, high = 90;  /* percentiles */
};

kPoint3d64f World(const QdkHost::HeightMap& m, double c, double r, double h)
{
    return {m.offset.x + m.scale.x * c, m.offset.y + m.scale.y * r, m.offset.z + m.scale.z * h};
}

/* The cells the measure region selects: inside the box, not null, raw height inside the band
 * (the band rounded to raw heights, both ends kept). */
std::vector<Cell> Selected(const Fixture& f)
{
    const double lo = std::round((f.zMin - f.map.offset.z) / f.map.scale.z);
    const double hi = std::round((f.zMax - f.map.offset.z) / f.map.scale.z);
    std::vector<Cell> cells;
    for (int r = f.r0; r <= f.r1; ++r)
        for (int c = f.c0; c <= f.c1; ++c)
        {
            const int h = f.map.At(c, r);
            if (h == k16S_NULL || h < lo || h > hi) continue;
            cells.push_back({c, r, h});
        }
    return cells;
}

double MedianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* The expected feature point, or nothing. */
std::optional<kPoint3d64f> Expected(const Fixture& f, int method)
{
    const std::vector<Cell> cells = Selected(f);
    const QdkHost::HeightMap& m = f.map;
    if (cells.empty()) return std::nullopt;
    const double n = (double)cells.size();
    switch (method)
    {
    case 0:
    {
        double c = 0, r = 0, h = 0;
        for (const Cell& k : cells)
        {
            c += k.c;
            r += k.r;
            h += k.h;
        }
        return World(m, c / n, r / n, h / n);
    }
    case 1:
    {
        // The height median counts only the raw heights strictly inside the band widened by
        // 0.00005 mm; the mask rounds the band to the nearest raw height, so a selected cell on
        // a rounded limit is left out of it. None left: no point.
        const double t = 0.00005 / m.scale.z;
        const double lowRaw = std::floor((f.zMin - m.offset.z) / m.scale.z - t) + 1;
        const double highRaw = std::ceil((f.zMax - m.offset.z) / m.scale.z + t) - 1;
        std::vector<double> c, r, h;
        for (const Cell& k : cells)
        {
            c.push_back(k.c);
            r.push_back(k.r);
            if (k.h >= lowRaw && k.h <= highRaw) h.push_back(k.h);
        }
        if (h.empty()) return std::nullopt;
        return World(m, MedianOf(c), MedianOf(r), MedianOf(h));
    }
    case 2:
    {
        // Unit cells between the raw level nearest height 0 and each cell's height.
        const double q = -m.offset.z / m.scale.z;
        const long zero = q > 0 ? (long)(q + 0.5) : (long)(q - 0.5);
        double W = 0, X = 0, Y = 0, Z = 0;
        for (const Cell& k : cells)
        {
            const long d = k.h - zero;
            for (long u = 1; u <= std::labs(d); ++u)
            {
                W += 1;
                X += k.c;
                Y += k.r;
                Z += d > 0 ? (double)u : -(double)u;
            }
        }
        if (W == 0) return std::nullopt;
        return World(m, X / W, Y / W, Z / W + (double)zero);
    }
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    {
        // The extreme value of the key; of several, the one last in row-major order.
        auto key = [&](const Cell& k) { return method <= 4 ? k.c : method <= 6 ? k.r : k.h; };
        const bool largest = method % 2 == 1;
        int best = key(cells[0]);
        for (const Cell& k : cells) best = largest ? std::max(best, key(k)) : std::min(best, key(k));
        Cell winner = cells[0];
        bool any = false;
        for (const Cell& k : cells)
        {
            if (key(k) != best) continue;
            if (!any || k.r > winner.r || (k.r == winner.r && k.c > winner.c)) winner = k;
            any = true;
        }
        return World(m, winner.c, winner.r, winner.h);
    }
    case 10:
    {
        if (!(f.high > f.low)) return std::nullopt;
        const double t = 0.00005 / m.scale.z;
        const long lowRaw = (long)std::floor((f.zMin - m.offset.z) / m.scale.z - t) + 1;
        std::vector<int> heights;
        for (const Cell& k : cells) heights.push_back(k.h);
        std::sort(heights.begin(), heights.end());
        // The k-th smallest height (k from 1); k = 0 is the bottom of the band.
        auto at = [&](double p) -> long {
            const unsigned k = (unsigned)(p * n / 100 + 0.5);
            return k == 0 ? lowRaw : heights[std::min<size_t>(k, heights.size()) - 1];
        };
        const long zLow = at(f.low), zHigh = at(f.high);
        if (zLow == zHigh) return std::nullopt;
        double c = 0, r = 0, h = 0, count = 0;
        for (const Cell& k : cells)
        {
            if (k.h < zLow || k.h > zHigh) continue;
            c += k.c;
            r += k.r;
            h += k.h;
            count += 1;
        }
        if (count == 0) return std::nullopt;
        return World(m, c / count, r / count, h / count);
    }
    default: return std::nullopt;
    }
}

/* Pseudo-random heights in [-60, 60] raw with a few null cells; cell (0, 0) is the reference. */
QdkHost::HeightMap Random(unsigned seed, kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset, int spread = 60)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> height(-spread, spread);
    std::uniform_int_distribution<int> nullCell(0, 9);
    QdkHost::HeightMap map = MakeMap(columns, rows, scale, offset, [&](kSize c, kSize r) {
        if (c == 0 && r == 0) return k16s(17);
        return nullCell(random) == 0 ? k16S_NULL : (k16s)height(random);
    });
    return map;
}

QdkHost::HeightMap Constant(kSize columns, kSize rows, k16s h, kPoint3d64f offset = {0, 0, 0})
{
    return MakeMap(columns, rows, {0.5, 0.25, 0.01}, offset, [&](kSize c, kSize r) { return c == 0 && r == 0 ? k16s(17) : h; });
}

std::vector<Fixture> Fixtures()
{
    std::vector<Fixture> f;
    const kPoint3d64f scale{0.5, 0.25, 0.01};
    f.push_back({"RandomBanded", Random(3, 12, 10, scale, {1, -2, 0.3}), 2, 1, 10, 8, 0.3 - 0.5, 0.3 + 0.55});
    f.push_back({"RandomEven", Random(5, 12, 10, scale, {-3, 4, -0.2}), 3, 2, 10, 7, -0.2 - 0.6, -0.2 + 0.6});
    f.push_back({"RandomWide", Random(9, 40, 30, scale, {0, 0, 0}, 3000), 1, 1, 39, 29, -40, 40, 25, 75});
    f.push_back({"SingleCell", Constant(6, 6, 42), 3, 2, 3, 2, -1, 1});
    // Two cells of one column: the extremes of x both give the later row.
    {
        QdkHost::HeightMap two = MakeMap(6, 6, scale, {0, 0, 0}, [](kSize c, kSize r) {
            if (c == 0 && r == 0) return k16s(17);
            return c == 3 && (r == 1 || r == 4) ? (k16s)(r * 10) : k16S_NULL;
        });
        f.push_back({"TwoInOneColumn", two, 1, 1, 5, 5, -1, 1});
    }
    // Every cell at the zero level: the centroid has no volume.
    f.push_back({"AtZeroLevel", Constant(6, 6, -30, {0, 0, 0.3}), 1, 1, 5, 5, -1, 1});
    // One height over five cells or more: the percentile band collapses.
    f.push_back({"FlatPercentile", Constant(6, 6, 5), 1, 1, 5, 5, -1, 1});
    // Fewer than five equal cells: the low percentile falls on the bottom of the band.
    f.push_back({"FewFlatPercentile", Constant(6, 6, 5), 1, 1, 2, 2, -1, 1});
    // A band far wider than the 16-bit heights: the histogram still spans only those.
    f.push_back({"WideBand", Random(8, 12, 10, scale, {0, 0, 0}), 1, 1, 10, 8, -1000, 1000, 5, 95});
    f.push_back({"WideBandFewCells", Constant(6, 6, 5), 1, 1, 2, 2, -1000, 1000});
    f.push_back({"PercentileLowAboveHigh", Random(4, 12, 10, scale, {0, 0, 0}), 1, 1, 10, 8, -1, 1, 60, 40});
    // A band of raw 10.3 to 30.7: the mask keeps 10 to 31, the height histogram 11 to 30. Eight
    // of the sixteen cells lie on the rounded limits, the rest give the median (18 + 20) / 2.
    {
        const k16s rows[4][4] = {{10, 10, 10, 10}, {10, 10, 20, 31}, {12, 14, 16, 18}, {22, 24, 26, 31}};
        QdkHost::HeightMap edges = MakeMap(6, 6, scale, {0, 0, 0}, [&](kSize c, kSize r) {
            if (c == 0 && r == 0) return k16s(17);
            return c >= 1 && c <= 4 && r >= 1 && r <= 4 ? rows[r - 1][c - 1] : k16S_NULL;
        });
        f.push_back({"BandEdges", edges, 1, 1, 4, 4, 0.103, 0.307});
    }
    // Every selected cell on the rounded lower limit: the height histogram is empty.
    f.push_back({"BandEdgeOnly", Constant(6, 6, 10), 1, 1, 4, 4, 0.103, 0.307});
    return f;
}

struct MethodCase
{
    Fixture fixture;
    int method;
};

std::vector<MethodCase> Cases()
{
    std::vector<MethodCase> cases;
    for (const Fixture& f : Fixtures())
        for (int method : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10})
        {
            // The percentile ranks still count the cells on the rounded limits.
            if (method == 10 && f.name.rfind("BandEdge", 0) == 0) continue;
            cases.push_back({f, method});
        }
    return cases;
}

void PrintTo(const MethodCase& c, std::ostream* os)
{
    *os << c.fixture.name << " method " << c.method;
}

class HeronMethods : public ::testing::TestWithParam<MethodCase>
{
};

TEST_P(HeronMethods, MeasurePointMatchesAnIndependentComputation)
{
    const Fixture& f = GetParam().fixture;
    const int method = GetParam().method;
    const QdkHost::HeightMap& map = f.map;

    Rig rig(map);
    rig.SetBool("UseRefRegion", true);
    rig.SetBool("UseMeasureRegion", true);
    // The reference is cell (0, 0) by its average: Pr is that cell.
    rig.SetRegion("RefRegion", CellRegion(map, 0, 0, 0, 0, -1000, 1000));
    rig.SetRegion("MeasureRegion", CellRegion(map, f.c0, f.r0, f.c1, f.r1, f.zMin, f.zMax));
    rig.SetInt("ExtractionMethodMeasure", method);
    rig.SetFloat("MeasureLowPercentile", f.low);
    rig.SetFloat("MeasureHighPercentile", f.high);
    rig.SetBool("Absolute", false);
    rig.Enable();
    rig.Start();
    auto frame = rig.Run(map);

    const kPoint3d64f pr = World(map, 0, 0, map.At(0, 0));
    const std::optional<kPoint3d64f> pm = Expected(f, method);
    const k32s positions[] = {Width, Length, Height};
    for (int axis = 0; axis < 3; ++axis)
    {
        const Result r = frame->At(positions[axis]);
        if (!pm)
        {
            EXPECT_EQ(r.value, -DBL_MAX) << "axis " << axis;
            EXPECT_EQ(r.decision, 2) << "axis " << axis;
            continue;
        }
        const double expected = axis == 0 ? pm->x - pr.x : axis == 1 ? pm->y - pr.y : pm->z - pr.z;
        EXPECT_NEAR(r.value, expected, 1e-9) << "axis " << axis;
        EXPECT_EQ(r.decision, 0) << "axis " << axis;
    }
    for (const Result& r : frame->Results())
    {
        EXPECT_FALSE(std::isnan(r.value)) << r.index;
        if (r.decision == 0)
        {
            EXPECT_NE(r.value, -DBL_MAX) << r.index;
        }
    }
}

std::string CaseName(const ::testing::TestParamInfo<MethodCase>& info)
{
    static const char* const names[] = {"Average", "Median", "Centroid", "MaxX", "MinX", "MaxY",
                                        "MinY",    "MaxZ",   "MinZ",     "Plane", "Percentile"};
    return info.param.fixture.name + "_" + names[info.param.method];
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HeronMethods, ::testing::ValuesIn(Cases()), CaseName);

/* The edge cases that the fixtures are there for, checked on the expectations themselves so that
 * a fixture cannot silently lose its point. */
TEST(HeronMethodFixtures, EdgeCasesAreWhatTheyClaim)
{
    for (const Fixture& f : Fixtures())
    {
        if (f.name == "AtZeroLevel")
        {
            EXPECT_FALSE(Expected(f, 2).has_value());
        }
        if (f.name == "FlatPercentile" || f.name == "PercentileLowAboveHigh")
        {
            EXPECT_FALSE(Expected(f, 10).has_value()) << f.name;
        }
        if (f.name == "FewFlatPercentile")
        {
            EXPECT_TRUE(Expected(f, 10).has_value());
        }
        if (f.name == "TwoInOneColumn")
        {
            EXPECT_DOUBLE_EQ(Expected(f, 3)->y, 4 * 0.25);
            EXPECT_DOUBLE_EQ(Expected(f, 4)->y, 4 * 0.25);
        }
        if (f.name == "BandEdges")
        {
            ASSERT_EQ(Selected(f).size(), 16u);
            EXPECT_DOUBLE_EQ(Expected(f, 1)->z, 0.19);
        }
        if (f.name == "BandEdgeOnly")
        {
            EXPECT_EQ(Selected(f).size(), 16u);
            EXPECT_FALSE(Expected(f, 1).has_value());
        }
        if (f.name == "RandomEven")
        {
            EXPECT_EQ(Selected(f).size() % 2, 0u) << "an even count shows the half-bin rule";
        }
    }
}
}
