/* The surface opening search on synthetic plates with round holes of known centre and radius. */
#include <Qv/QvSurfaceOpening.h>
#include <kApi/kApi.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
const double kNull = -DBL_MAX;
const double kPi = 3.14159265358979323846;

/* A plate of columns x rows cells at 0.1 mm, 0.001 mm per height unit, cell (0, 0) at offset. */
struct Plate
{
    kSize columns = 400, rows = 400;
    kPoint3d64f scale{0.1, 0.1, 0.001};
    kPoint3d64f offset{-20.0, -20.0, 0.0};
    kArray2 ranges = kNULL;

    /* z(x, y) in mm, or NaN for no data. */
    void Fill(const std::function<double(double, double)>& z)
    {
        if (!ranges)
        {
            EXPECT_EQ(kArray2_Construct(&ranges, kTypeOf(k16s), rows, columns, kNULL), kOK);
        }
        k16s* cells = static_cast<k16s*>(kArray2_Data(ranges));
        for (kSize r = 0; r < rows; ++r)
        {
            for (kSize c = 0; c < columns; ++c)
            {
                const double value = z(offset.x + c * scale.x, offset.y + r * scale.y);
                cells[r * columns + c] =
                    std::isnan(value) ? k16S_NULL : static_cast<k16s>(std::lround((value - offset.z) / scale.z));
            }
        }
    }
    ~Plate()
    {
        if (ranges) kObject_Destroy(ranges);
    }
};

/* A hole of radius r at (cx, cy) in a plate at height `level` tilted by slopes gx, gy: cells whose
 * centre lies within r have no data (depth < 0) or lie `depth` below the plate. */
std::function<double(double, double)> Hole(double cx, double cy, double r, double depth, double level = 0.0,
                                           double gx = 0.0, double gy = 0.0)
{
    return [=](double x, double y) {
        const double plate = level + gx * x + gy * y;
        if (std::hypot(x - cx, y - cy) < r) return depth < 0 ? std::numeric_limits<double>::quiet_NaN() : plate - depth;
        return plate;
    };
}

/* The block as the hole tool fills it with its defaults, over a search region. */
SurfaceOpeningParams Block(const Plate& plate, double x, double y, double width, double length, double R = 10.0,
                           double T = 1.0)
{
    SurfaceOpeningParams p;
    std::memset(&p, 0, sizeof(p));
    p.regionX = x;
    p.regionY = y;
    p.regionZ = -30.0;
    p.regionWidth = width;
    p.regionLength = length;
    p.regionHeight = 60.0;
    p.kind = 1;
    p.scaleX = plate.scale.x;
    p.scaleY = plate.scale.y;
    p.scaleZ = plate.scale.z;
    p.nominalRadius = R;
    p.radiusTolerance = T;
    p.edgeDrop = 0.25;
    p.autoTilt = 1;
    p.matchThreshold = 25.0;
    p.rayReach = 100.0;
    p.residualLimit = 12.0;
    p.iterationCount = 10;
    p.rayCount = 90;
    return p;
}

struct Outcome
{
    kStatus status = 0;
    kPoint3d64f centre{kNull, kNull, kNull};
    kPoint3d64f bottom{kNull, kNull, kNull};
    double depth = kNull, deviation = kNull, radius = kNull;
    double plane[6] = {0, 0, 0, 0, 0, 0};
    kSize samples = 0, edges = 0;
};

Outcome Search(const Plate& plate, const SurfaceOpeningParams& p)
{
    Outcome o;
    QvSurfaceOpening search = kNULL;
    EXPECT_EQ(QvSurfaceOpening_Construct(&search, &p, kNULL, kNULL), kOK);
    if (!search) return o;
    const kPoint3d64f anchor{0, 0, 0};
    o.status = QvSurfaceOpening_Apply(search, plate.ranges, &plate.offset, &anchor, kNULL, &o.centre, &o.bottom, &o.depth,
                                      &o.deviation, &o.radius, o.plane, nullptr, nullptr, nullptr, nullptr);
    kArrayList samples = QvSurfaceOpening_Samples(search);
    o.samples = kArrayList_Count(samples);
    for (kSize i = 0; i < o.samples; ++i)
    {
        const kPoint64f* s = static_cast<const kPoint64f*>(kArrayList_At(samples, i));
        if (s->x != kNull) ++o.edges;
    }
    kObject_Destroy(search);
    return o;
}

const double kCell = 0.1;
}

TEST(SurfaceOpening, BlockLayoutIsTheToolsTable)
{
    EXPECT_EQ(sizeof(SurfaceOpeningParams), 224u);
    EXPECT_EQ(offsetof(SurfaceOpeningParams, regionHeight), 40u);
    EXPECT_EQ(offsetof(SurfaceOpeningParams, scaleX), 52u);
    EXPECT_EQ(offsetof(SurfaceOpeningParams, partialDetection), 124u);
    EXPECT_EQ(offsetof(SurfaceOpeningParams, matchThreshold), 172u);
    EXPECT_EQ(offsetof(SurfaceOpeningParams, referenceRects), 212u);
}

/* Known holes, through and blind, off the grid: centre and radius within a cell. */
TEST(SurfaceOpening, FindsKnownHoles)
{
    struct Case
    {
        double cx, cy, r, depth, level;
        double R, T;
    };
    const Case cases[] = {
        {0.0, 0.0, 10.0, -1, 0.0, 10.0, 1.0},      // through hole, no data inside
        {1.23, -0.77, 9.6, -1, 2.0, 10.0, 1.0},    // off the grid, raised plate
        {-2.05, 1.5, 10.4, 2.0, 0.0, 10.0, 1.0},   // blind hole 2 mm deep
        {0.4, 0.3, 6.0, 1.0, -3.0, 6.5, 1.0},      // smaller, shallower, lower plate
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "hole at " << k.cx << ", " << k.cy << " r " << k.r << " depth " << k.depth);
        Plate plate;
        plate.Fill(Hole(k.cx, k.cy, k.r, k.depth, k.level));
        const Outcome o = Search(plate, Block(plate, -18, -18, 36, 36, k.R, k.T));
        ASSERT_EQ(o.status, kOK);
        ASSERT_NE(o.radius, kNull);
        EXPECT_NEAR(o.centre.x, k.cx, kCell);
        EXPECT_NEAR(o.centre.y, k.cy, kCell);
        EXPECT_NEAR(o.radius, k.r, kCell);
        EXPECT_NEAR(o.centre.z, k.level, 0.002);
        EXPECT_EQ(o.samples, 90u);
        EXPECT_EQ(o.edges, 90u);
        EXPECT_EQ(o.plane[4], 90.0);
        EXPECT_EQ(o.plane[5], 90.0);
        EXPECT_LT(o.deviation, kCell);
        if (k.depth < 0)
        {
            EXPECT_EQ(o.bottom.z, kNull);
            EXPECT_EQ(o.depth, kNull);
        }
        else
        {
            EXPECT_NEAR(o.bottom.z, k.level - k.depth, 0.002);
            EXPECT_NEAR(o.depth, k.depth, 0.002);
        }
    }
}

/* Height noise of +-0.05 mm and scattered dropouts on the plate still give the hole within a cell. */
TEST(SurfaceOpening, NoisyPlate)
{
    Plate plate;
    k64u state = 12345;
    auto next = [&]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    const auto hole = Hole(-0.9, 1.1, 9.3, 3.0, 0.5);
    plate.Fill([&](double x, double y) {
        if (next() < 0.01) return std::numeric_limits<double>::quiet_NaN();
        return hole(x, y) + (next() - 0.5) * 0.1;
    });
    const Outcome o = Search(plate, Block(plate, -18, -18, 36, 36));
    ASSERT_NE(o.radius, kNull);
    EXPECT_NEAR(o.centre.x, -0.9, kCell);
    EXPECT_NEAR(o.centre.y, 1.1, kCell);
    EXPECT_NEAR(o.radius, 9.3, kCell);
    EXPECT_NEAR(o.centre.z, 0.5, 0.01);
    EXPECT_GE(o.edges, 80u);
}

/* A tilted plate: the automatic tilt follows it, the custom tilt takes the given angles. */
TEST(SurfaceOpening, TiltedPlate)
{
    const double gx = std::tan(3.0 * kPi / 180), gy = std::tan(-2.0 * kPi / 180);
    Plate plate;
    plate.Fill(Hole(0.8, -0.6, 10.0, 1.5, 1.0, gx, gy));

    SurfaceOpeningParams p = Block(plate, -18, -18, 36, 36);
    const Outcome automatic = Search(plate, p);
    ASSERT_NE(automatic.radius, kNull);
    EXPECT_NEAR(automatic.centre.x, 0.8, kCell);
    EXPECT_NEAR(automatic.centre.y, -0.6, kCell);
    EXPECT_NEAR(automatic.radius, 10.0, kCell);
    EXPECT_NEAR(automatic.centre.z, 1.0 + gx * 0.8 + gy * -0.6, 0.005);
    EXPECT_NEAR(automatic.plane[2], gx, 1e-4);
    EXPECT_NEAR(automatic.plane[3], gy, 1e-4);
    // X angle from the y slope, Y angle from the x slope.
    const double xAngle = std::atan(gy);
    EXPECT_NEAR(automatic.plane[0], xAngle * 180 / kPi, 0.01);
    EXPECT_NEAR(automatic.plane[1], std::atan(gx * std::cos(xAngle)) * 180 / kPi, 0.01);

    p.autoTilt = 0;
    p.xAngle = xAngle * 180 / kPi;
    p.yAngle = std::atan(gx * std::cos(xAngle)) * 180 / kPi;
    const Outcome custom = Search(plate, p);
    ASSERT_NE(custom.radius, kNull);
    EXPECT_NEAR(custom.centre.x, 0.8, kCell);
    EXPECT_NEAR(custom.radius, 10.0, kCell);
    EXPECT_NEAR(custom.plane[2], gx, 1e-9);
    EXPECT_NEAR(custom.plane[3], gy, 1e-9);
}

/* Reference rectangles around the centre fix the surface level; a plate without a hole or with
 * one of the wrong size gives no result, yet status 1. */
TEST(SurfaceOpening, ReferenceRectanglesAndMisses)
{
    Plate plate;
    plate.Fill(Hole(0.5, 0.5, 10.0, 2.0, 4.0));
    kArray1 rects = kNULL;
    ASSERT_EQ(kArray1_Construct(&rects, kTypeOf(kRect64f), 2, kNULL), kOK);
    static_cast<kRect64f*>(kArray1_Data(rects))[0] = kRect64f{11, -10, 5, 20};
    static_cast<kRect64f*>(kArray1_Data(rects))[1] = kRect64f{-16, -10, 5, 20};
    SurfaceOpeningParams p = Block(plate, -18, -18, 36, 36);
    p.referenceRects = rects;
    const Outcome withRects = Search(plate, p);
    kObject_Destroy(rects);
    ASSERT_NE(withRects.radius, kNull);
    EXPECT_NEAR(withRects.centre.x, 0.5, kCell);
    EXPECT_NEAR(withRects.radius, 10.0, kCell);
    EXPECT_NEAR(withRects.centre.z, 4.0, 0.002);

    Plate flat;
    flat.Fill([](double, double) { return 1.0; });
    const Outcome none = Search(flat, Block(flat, -18, -18, 36, 36));
    EXPECT_EQ(none.status, kOK);
    EXPECT_EQ(none.radius, kNull);
    EXPECT_EQ(none.centre.x, kNull);
    EXPECT_EQ(none.samples, 90u);
    EXPECT_EQ(none.edges, 0u);

    Plate big;
    big.Fill(Hole(0, 0, 13.0, -1));
    const Outcome tooBig = Search(big, Block(big, -18, -18, 36, 36));
    EXPECT_EQ(tooBig.status, kOK);
    EXPECT_EQ(tooBig.radius, kNull);
}

/* The depth limit moves the edge drop: a 2 mm blind hole is missed with a 3 mm limit. */
TEST(SurfaceOpening, DepthLimit)
{
    Plate plate;
    plate.Fill(Hole(0, 0, 10.0, 2.0));
    SurfaceOpeningParams p = Block(plate, -18, -18, 36, 36);
    p.depthLimit = 1.0;
    EXPECT_NE(Search(plate, p).radius, kNull);
    p.depthLimit = 3.0;
    EXPECT_EQ(Search(plate, p).radius, kNull);
}

/* Holes that take a large share of the search region (20 x 20 mm), blind and through, level and
 * tilted, with the edge drop and with a depth limit: the first plane starts from the median of the
 * region's border, which the hole does not reach, so its cells are left out of the plane fit. */
TEST(SurfaceOpening, LargeHolesWithAndWithoutTheDepthLimit)
{
    const double gx = std::tan(3.0 * kPi / 180), gy = std::tan(-2.0 * kPi / 180);
    struct Case
    {
        double share;        // of the region's area
        double depth;        // below the plate; < 0: through
        double depthLimit;   // 0: the edge drop of 0.25 mm
        bool tilted;
    };
    const Case cases[] = {
        {0.15, 3.0, 0.0, false}, {0.15, 3.0, 2.5, false}, {0.3, 3.0, 2.5, false}, {0.45, 3.0, 2.5, false},
        {0.45, 3.0, 0.0, false}, {0.45, 3.0, 2.5, true},  {0.45, 3.0, 0.0, true}, {0.5, -1, 2.5, false},
        {0.5, -1, 0.0, true},    {0.3, 1.2, 1.0, true},   {0.45, 0.8, 0.5, false},
    };
    for (const Case& k : cases)
    {
        const double r = std::sqrt(k.share * 400.0 / kPi), cx = 0.3, cy = -0.2;
        SCOPED_TRACE(testing::Message() << "share " << k.share << " r " << r << " depth " << k.depth << " limit "
                                        << k.depthLimit << (k.tilted ? " tilted" : ""));
        Plate plate;
        plate.Fill(Hole(cx, cy, r, k.depth, 1.0, k.tilted ? gx : 0.0, k.tilted ? gy : 0.0));
        SurfaceOpeningParams p = Block(plate, -10, -10, 20, 20, std::round(r * 10) / 10, 0.5);
        p.depthLimit = k.depthLimit;
        const Outcome o = Search(plate, p);
        EXPECT_NE(o.radius, kNull);
        if (o.radius == kNull) continue;
        EXPECT_NEAR(o.centre.x, cx, kCell);
        EXPECT_NEAR(o.centre.y, cy, kCell);
        EXPECT_NEAR(o.radius, r, kCell);
        const double level = 1.0 + (k.tilted ? gx * cx + gy * cy : 0.0);
        EXPECT_NEAR(o.centre.z, level, 0.005);
        if (k.depth > 0)
        {
            EXPECT_NEAR(o.depth, k.depth, 0.01);
        }
        EXPECT_EQ(o.edges, 90u);
    }

    // A depth limit below the hole's depth still misses it, however large.
    Plate shallow;
    shallow.Fill(Hole(0, 0, 7.0, 2.0, 1.0));
    SurfaceOpeningParams p = Block(shallow, -10, -10, 20, 20, 7.0, 0.5);
    p.depthLimit = 2.5;
    EXPECT_EQ(Search(shallow, p).radius, kNull);
}

/* A hole cut by the search region: found only with partial detection. */
TEST(SurfaceOpening, PartialDetection)
{
    Plate plate;
    plate.Fill(Hole(5.0, 0.0, 10.0, -1));
    SurfaceOpeningParams p = Block(plate, -18, -18, 30, 36);   // right border at x = 12 cuts the circle
    EXPECT_EQ(Search(plate, p).radius, kNull);
    p.partialDetection = 1;
    const Outcome partial = Search(plate, p);
    ASSERT_NE(partial.radius, kNull);
    EXPECT_NEAR(partial.centre.x, 5.0, kCell);
    EXPECT_NEAR(partial.radius, 10.0, kCell);
    EXPECT_LT(partial.edges, 90u);
    EXPECT_GT(partial.edges, 60u);

    // A match threshold above the share of rays that found an edge refuses it.
    p.matchThreshold = 100.0 * partial.edges / 90.0 + 1.0;
    EXPECT_EQ(Search(plate, p).radius, kNull);
}

TEST(SurfaceOpening, RefusesBadArguments)
{
    Plate plate;
    plate.Fill(Hole(0, 0, 10, -1));
    const SurfaceOpeningParams good = Block(plate, -18, -18, 36, 36);
    QvSurfaceOpening search = kNULL;

    const std::vector<std::function<void(SurfaceOpeningParams&)>> breaks = {
        [](SurfaceOpeningParams& p) { p.kind = 2; },
        [](SurfaceOpeningParams& p) { p.nominalRadius = 0; },
        [](SurfaceOpeningParams& p) { p.radiusTolerance = -1; },
        [](SurfaceOpeningParams& p) { p.scaleX = 0; },
        [](SurfaceOpeningParams& p) { p.scaleZ = std::numeric_limits<double>::quiet_NaN(); },
        [](SurfaceOpeningParams& p) { p.regionWidth = std::numeric_limits<double>::infinity(); },
        [](SurfaceOpeningParams& p) { p.rayCount = 2; },
        [](SurfaceOpeningParams& p) { p.rayCount = 3601; },
        [](SurfaceOpeningParams& p) { p.iterationCount = 0; },
        [](SurfaceOpeningParams& p) { p.residualLimit = 0; },
        [](SurfaceOpeningParams& p) { p.depthLimit = -1; },
    };
    for (size_t i = 0; i < breaks.size(); ++i)
    {
        SurfaceOpeningParams p = good;
        breaks[i](p);
        EXPECT_EQ(QvSurfaceOpening_Construct(&search, &p, kNULL, kNULL), kERROR_PARAMETER) << "case " << i;
        EXPECT_EQ(search, nullptr);
    }
    EXPECT_EQ(QvSurfaceOpening_Construct(nullptr, &good, kNULL, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QvSurfaceOpening_Construct(&search, nullptr, kNULL, kNULL), kERROR_PARAMETER);

    // Rectangles in an array of another item type.
    kArray1 wrong = kNULL;
    ASSERT_EQ(kArray1_Construct(&wrong, kTypeOf(k64f), 4, kNULL), kOK);
    SurfaceOpeningParams p = good;
    p.referenceRects = wrong;
    EXPECT_EQ(QvSurfaceOpening_Construct(&search, &p, kNULL, kNULL), kERROR_PARAMETER);
    kObject_Destroy(wrong);

    ASSERT_EQ(QvSurfaceOpening_Construct(&search, &good, kNULL, kNULL), kOK);
    kPoint3d64f centre;
    double radius = 0;
    EXPECT_EQ(QvSurfaceOpening_Apply(search, kNULL, &plate.offset, nullptr, kNULL, &centre, nullptr, nullptr, nullptr, &radius,
                                     nullptr, nullptr, nullptr, nullptr, nullptr),
              kERROR_PARAMETER);
    EXPECT_EQ(QvSurfaceOpening_Apply(search, plate.ranges, nullptr, nullptr, kNULL, &centre, nullptr, nullptr, nullptr,
                                     &radius, nullptr, nullptr, nullptr, nullptr, nullptr),
              kERROR_PARAMETER);
    kArray2 bytes = kNULL;
    ASSERT_EQ(kArray2_Construct(&bytes, kTypeOf(k8u), 10, 10, kNULL), kOK);
    EXPECT_EQ(QvSurfaceOpening_Apply(search, bytes, &plate.offset, nullptr, kNULL, &centre, nullptr, nullptr, nullptr, &radius,
                                     nullptr, nullptr, nullptr, nullptr, nullptr),
              kERROR_PARAMETER);
    kObject_Destroy(bytes);
    EXPECT_EQ(QvSurfaceOpening_Apply(kNULL, plate.ranges, &plate.offset, nullptr, kNULL, &centre,
                                     nullptr, nullptr, nullptr, &radius, nullptr, nullptr, nullptr, nullptr, nullptr),
              kERROR_PARAMETER);
    kObject_Destroy(search);

    // A custom tilt of 90 degrees has no surface.
    p = good;
    p.autoTilt = 0;
    p.xAngle = 90;
    ASSERT_EQ(QvSurfaceOpening_Construct(&search, &p, kNULL, kNULL), kOK);
    EXPECT_EQ(QvSurfaceOpening_Apply(search, plate.ranges, &plate.offset, nullptr, kNULL, &centre, nullptr, nullptr, nullptr,
                                     &radius, nullptr, nullptr, nullptr, nullptr, nullptr),
              kERROR_PARAMETER);
    kObject_Destroy(search);
}

/* Search region outside the grid, or a grid of one cell: nothing found, nothing read outside. */
TEST(SurfaceOpening, RegionOffTheGrid)
{
    Plate plate;
    plate.Fill(Hole(0, 0, 10, -1));
    EXPECT_EQ(Search(plate, Block(plate, 100, 100, 36, 36)).radius, kNull);
    EXPECT_EQ(Search(plate, Block(plate, -1e300, -1e300, 1e300, 1e300)).radius, kNull);

    Plate tiny;
    tiny.columns = 1;
    tiny.rows = 1;
    tiny.Fill([](double, double) { return std::numeric_limits<double>::quiet_NaN(); });
    const Outcome o = Search(tiny, Block(tiny, -50, -50, 100, 100));
    EXPECT_EQ(o.status, kOK);
    EXPECT_EQ(o.radius, kNull);
}

/* The observer sees the block and the caller's rectangles and may replace the result. */
TEST(SurfaceOpening, ObserverAndCountingAllocator)
{
    struct Seen
    {
        int calls = 0;
        double radius = 0;
        kSize rects = 0;
    } seen;
    QvSurfaceOpening_SetObserver(
        [](void* context, QvSurfaceOpening opening) {
            Seen* s = static_cast<Seen*>(context);
            ++s->calls;
            const SurfaceOpeningParams* p = QvSurfaceOpening_Params(opening);
            s->radius = p->nominalRadius;
            s->rects = p->referenceRects ? kArray1_Length(p->referenceRects) : 0;
            const kPoint3d64f centre{1, 2, 3};
            QvSurfaceOpening_SetResult(opening, &centre, 4.5);
            kArrayList_Clear(QvSurfaceOpening_Samples(opening));
        },
        &seen);

    kAlloc counting = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kNULL), kOK);
    Plate plate;
    plate.Fill([](double, double) { return 0.0; });
    kArray1 rects = kNULL;
    ASSERT_EQ(kArray1_Construct(&rects, kTypeOf(kRect64f), 3, kNULL), kOK);
    SurfaceOpeningParams p = Block(plate, -18, -18, 36, 36, 7.0);
    p.referenceRects = rects;
    QvSurfaceOpening search = kNULL;
    ASSERT_EQ(QvSurfaceOpening_Construct(&search, &p, kNULL, counting), kOK);
    EXPECT_GT(kCountingAlloc_Blocks(counting), 0);
    kPoint3d64f centre, bottom;
    double depth, deviation, radius;
    ASSERT_EQ(QvSurfaceOpening_Apply(search, plate.ranges, &plate.offset, nullptr, kNULL, &centre, &bottom, &depth, &deviation,
                                     &radius, nullptr, nullptr, nullptr, nullptr, nullptr),
              kOK);
    QvSurfaceOpening_SetObserver(nullptr, nullptr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.radius, 7.0);
    EXPECT_EQ(seen.rects, 3u);
    EXPECT_EQ(centre.x, 1.0);
    EXPECT_EQ(centre.z, 3.0);
    EXPECT_EQ(radius, 4.5);
    EXPECT_EQ(bottom.z, kNull);
    EXPECT_EQ(depth, kNull);
    EXPECT_EQ(kArrayList_Count(QvSurfaceOpening_Samples(search)), 0u);
    kObject_Destroy(search);
    kObject_Destroy(rects);
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}

TEST(SurfaceOpening, FaultPoints)
{
    Plate plate;
    plate.Fill(Hole(0, 0, 10, -1));
    const SurfaceOpeningParams p = Block(plate, -18, -18, 36, 36);
    QvSurfaceOpening search = kNULL;
    kFault_Reset();
    kFault_Arm("QvSurfaceOpening_Construct", 1, kERROR_MEMORY);
    EXPECT_EQ(QvSurfaceOpening_Construct(&search, &p, kNULL, kNULL), kERROR_MEMORY);
    ASSERT_EQ(QvSurfaceOpening_Construct(&search, &p, kNULL, kNULL), kOK);
    kFault_Arm("QvSurfaceOpening_Apply", 1, kERROR_IO);
    double radius = 0;
    EXPECT_EQ(QvSurfaceOpening_Apply(search, plate.ranges, &plate.offset, nullptr, kNULL, nullptr, nullptr, nullptr, nullptr,
                                     &radius, nullptr, nullptr, nullptr, nullptr, nullptr),
              kERROR_IO);
    kFault_Reset();
    kObject_Destroy(search);
}
