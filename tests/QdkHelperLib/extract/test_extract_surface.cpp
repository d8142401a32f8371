/* Sub-surfaces, all points of a surface, and the transformed walks of a region. */
#include "ExtractRig.h"

#include <Qv/QvSurfaceMsg.h>
#include <Qv/QvProfileMsg.h>
#include <kApi/kArray2.h>
#include <kW3d/kW3dTransform3d.h>

#include <cfloat>
#include <cmath>

using extracttest::Counting;
using extracttest::FaultGuard;
using extracttest::kPi;
using extracttest::Items;
using extracttest::Surface;
using extracttest::Tool;

namespace
{
/* 20 x 16 cells at x = -3 + 0.5 c, y = 2 + 0.25 r; raw heights 90..162 stand for z = 1.5 + 0.125 h.
 * Every seventh cell along (c + 2 r) is null. All the numbers are exact in binary. */
const kPoint3d64f kScale = {0.5, 0.25, 0.125};
const kPoint3d64f kOffset = {-3, 2, 1.5};

// Height rises by 3 per column and 1 per row, so the tests can tell by hand which pixel holds
// which value: (3, 1) gives 90 + 9 + 1 = 100. The null cells move two columns left from one row to
// the next, for instance column 5 in row 1 and column 3 in row 2, so a walk that mixes up rows and
// columns shows at once.
k16s Height(kSize c, kSize r)
{
    return (c + 2 * r) % 7 == 0 ? k16S_NULL : static_cast<k16s>(90 + 3 * c + r);
}

// The remainder keeps intensities within 0..249. The value 255, which the sub-surface tests expect
// for a dropped pixel, therefore never comes from a real one.
k8u Intensity(kSize c, kSize r)
{
    return static_cast<k8u>((13 * c + 7 * r) % 250);
}

/* The region's z band [14.0625, 20.3125] is raw 100.5..150.5: box indices 101..150. */
const k64f kBandZ = 14.0625, kBandHeight = 6.25;

// One expected result of a walk: the point and the intensity that must stand at the same index in
// the two output lists.
struct Pixel
{
    kPoint3d64f p;
    k8u intensity;
};

// The tolerance covers x and y only. Heights must match exactly, because the transforms used here
// turn about z or shift in x and y, and so leave z as it was sampled. With tolerance 0 the whole
// comparison is exact.
bool Near(const kPoint3d64f& a, const kPoint3d64f& b, k64f tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && a.z == b.z;
}
}

/* ---- sub-surface ------------------------------------------------------------------------------ */

struct ExtractCase
{
    const char* name;
    QdkRegion3d64f region;
    k32s x, y, width, length;   // the clipped pixel box, worked out by hand
};

// The first column and row are rounded up and the last ones down, so only pixels inside the
// region's outline are taken. For "inside", (-1.2 + 3) / 0.5 = 3.6 starts at column 4 and (1.4 +
// 3) / 0.5 = 8.8 ends at column 8, five columns in all. A box without pixels is still a success
// and yields arrays with a zero dimension, not null handles.
TEST(SurfaceExtractRegion, CopiesTheClippedBoxAndMarksHeightsOutsideItsBand)
{
    const ExtractCase cases[] = {
        // x: ceil(3.6) = 4 .. floor(8.8) = 8; y: ceil(2.4) = 3 .. floor(6.4) = 6
        {"inside", {-1.2, 2.6, kBandZ, 2.6, 1.0, kBandHeight, 0}, 4, 3, 5, 4},
        // x: -4 .. 3 cut to 0 .. 3; y: -3 .. 2 cut to 0 .. 2
        {"cut left and top", {-5.2, 1.1, kBandZ, 4.0, 1.5, kBandHeight, 0}, 0, 0, 4, 3},
        // x: 17 .. 36 cut to 17 .. 19; y: 13 .. 52 cut to 13 .. 15
        {"cut right and bottom", {5.3, 5.1, kBandZ, 10, 10, kBandHeight, 0}, 17, 13, 3, 3},
        // the whole grid: 0 .. 19 and 0 .. 15
        {"whole grid", {-3, 2, kBandZ, 9.5, 3.75, kBandHeight, 0}, 0, 0, 20, 16},
        // first column 21 lies past the grid: no pixel, the offset still follows the box
        {"past the grid", {7.2, 2.6, kBandZ, 2.0, 1.0, kBandHeight, 0}, 21, 3, 0, 0},
        // a reversed width holds no column
        {"reversed width", {0.2, 2.6, kBandZ, -1.0, 1.0, kBandHeight, 0}, 7, 3, 0, 4},
    };

    Counting counting;
    Tool tool(counting.alloc);
    Surface surface(20, 16, kScale, kOffset, Height, Intensity);

    for (const ExtractCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Both handles start at null for each case, since the call hands back new arrays which the
        // loop destroys at its end.
        kArray2 range = kNULL, intensity = kNULL;
        kPoint3d64f offset = {0, 0, 0};
        ASSERT_EQ(QhlSurfaceExtractRegion(tool.tool, surface.message, &k.region, &range, &intensity, &offset), kOK);
        ASSERT_NE(range, nullptr);
        ASSERT_NE(intensity, nullptr);
        // The outputs must come from the tool's allocator. The block counts in the failure test
        // depend on this, as an array made elsewhere would not show up there.
        EXPECT_EQ(kObject_Alloc(range), counting.alloc);
        EXPECT_EQ(kObject_Alloc(intensity), counting.alloc);
        EXPECT_EQ(kArray2_ItemType(range), kTypeOf(k16s));
        EXPECT_EQ(kArray2_ItemType(intensity), kTypeOf(k8u));
        // Dimension 0 counts rows and dimension 1 columns, so kArray2_At takes (row, column),
        // while HeightAt and IntensityAt take the column first.
        ASSERT_EQ(kArray2_Length(range, 0), static_cast<kSize>(k.length));
        ASSERT_EQ(kArray2_Length(range, 1), static_cast<kSize>(k.width));
        ASSERT_EQ(kArray2_Length(intensity, 0), static_cast<kSize>(k.length));
        ASSERT_EQ(kArray2_Length(intensity, 1), static_cast<kSize>(k.width));
        // The offset is that of the first pixel in the box: "inside" gives -3 + 4 * 0.5 = -1, and
        // "past the grid" gives -3 + 21 * 0.5 = 7.5 although it holds no pixel. Plain equality
        // works because the scales are powers of two. The z offset stays put, since the copied
        // heights remain raw values.
        EXPECT_EQ(offset.x, kOffset.x + k.x * kScale.x);
        EXPECT_EQ(offset.y, kOffset.y + k.y * kScale.y);
        EXPECT_EQ(offset.z, kOffset.z);

        // Kept: box indices 101..150 and the one past its end, 151.
        for (k32s r = 0; r < k.length; ++r)
        {
            for (k32s c = 0; c < k.width; ++c)
            {
                const k16s h = surface.HeightAt(k.x + c, k.y + r);
                // Raw 101 stands for z = 14.125, the first height above the band's lower edge of
                // 14.0625. Raw 151 stands for 20.375, just over the upper edge of 20.3125, and is
                // expected to be kept all the same. The transformed walks further down compare z
                // itself and would drop it.
                const bool kept = h >= 101 && h <= 151;
                EXPECT_EQ(*static_cast<k16s*>(kArray2_At(range, r, c)), kept ? h : k16S_NULL) << r << "," << c;
                // A pixel dropped for its height loses its intensity too, so the two arrays agree
                // on which pixels count.
                EXPECT_EQ(*static_cast<k8u*>(kArray2_At(intensity, r, c)), kept ? surface.IntensityAt(k.x + c, k.y + r) : 255);
            }
        }
        kObject_Destroy(range);
        kObject_Destroy(intensity);
    }
}

TEST(SurfaceExtractRegion, KeepsTheHeightOnePastTheBoxAndNothingBeyond)
{
    Tool tool;
    Surface surface(20, 16, kScale, kOffset, Height, Intensity);
    // This region ends exactly on the last pixel, 9.5 / 0.5 = 19 and 3.75 / 0.25 = 15, so array
    // indices equal grid indices below and need no shift.
    const QdkRegion3d64f whole = {-3, 2, kBandZ, 9.5, 3.75, kBandHeight, 0};
    kArray2 range = kNULL;
    ASSERT_EQ(QhlSurfaceExtractRegion(tool.tool, surface.message, &whole, &range, kNULL, kNULL), kOK);
    // (19, 4) holds 151, one index past the box; (19, 5) holds 152; (3, 1) holds 100; (2, 5) holds 101.
    ASSERT_EQ(surface.HeightAt(19, 4), 151);
    // The heights are asserted first, so that a change to Height() fails here and not as a
    // puzzling result from the extraction.
    ASSERT_EQ(surface.HeightAt(19, 5), 152);
    ASSERT_EQ(surface.HeightAt(3, 1), 100);
    ASSERT_EQ(surface.HeightAt(2, 5), 101);
    // Row first, then column: this is pixel (19, 4).
    EXPECT_EQ(*static_cast<k16s*>(kArray2_At(range, 4, 19)), 151);
    EXPECT_EQ(*static_cast<k16s*>(kArray2_At(range, 5, 19)), k16S_NULL);
    EXPECT_EQ(*static_cast<k16s*>(kArray2_At(range, 1, 3)), k16S_NULL);
    EXPECT_EQ(*static_cast<k16s*>(kArray2_At(range, 5, 2)), 101);
    // A null pixel stays null.
    EXPECT_EQ(*static_cast<k16s*>(kArray2_At(range, 0, 0)), k16S_NULL);
    kObject_Destroy(range);
}

// The pixel box has to be computed from the message offset plus the reference offset. Ignoring the
// reference would give columns 4..8 in place of 3..7, and a returned offset that is half a unit
// out.
TEST(SurfaceExtractRegion, UsesTheOffsetWithTheReferenceAndSkipsMissingIntensity)
{
    Tool tool;
    Surface plain(20, 16, kScale, kOffset, Height);   // no intensity
    const kPoint3d64f shift = {0.5, 0, 0};
    ASSERT_EQ(QvSurfaceMsg_SetRefOffset(plain.message, 0, &shift), kOK);

    // With the reference the grid starts at x = -2.5: ceil(2.6) = 3 .. floor(7.8) = 7.
    const QdkRegion3d64f region = {-1.2, 2.6, kBandZ, 2.6, 1.0, kBandHeight, 0};
    kArray2 range = kNULL;
    // The value is a mere marker, to be compared but never followed or destroyed. It shows that
    // the output is left untouched, not set to null, when the message has no intensity.
    kArray2 intensity = reinterpret_cast<kArray2>(0x1);   // must stay as it is
    kPoint3d64f offset = {};
    ASSERT_EQ(QhlSurfaceExtractRegion(tool.tool, plain.message, &region, &range, &intensity, &offset), kOK);
    EXPECT_EQ(intensity, reinterpret_cast<kArray2>(0x1));
    EXPECT_EQ(offset.x, -2.5 + 3 * 0.5);
    ASSERT_EQ(kArray2_Length(range, 1), 5u);
    // Pixel (3, 3) holds 90 + 9 + 3 = 102, which is neither null nor outside the band, so the
    // first array item is a real height.
    EXPECT_EQ(*static_cast<k16s*>(kArray2_At(range, 0, 0)), plain.HeightAt(3, 3));
    kObject_Destroy(range);
}

// Refused input must leave both handles null, and the two kinds of wrong message are told apart:
// something other than a surface is a parameter error, a surface of the wrong layout a format
// error.
TEST(SurfaceExtractRegion, RefusesBadMessagesAndCleansUpFailedArrays)
{
    Counting counting;
    Tool tool(counting.alloc);
    Surface surface(20, 16, kScale, kOffset, Height, Intensity);
    Surface raw(20, 16, kScale, kOffset, Height, nullptr, true);
    kObject profile = kNULL;
    ASSERT_EQ(QvProfileMsg_Construct(&profile, kTypeOf(k16s), 10, kNULL), kOK);
    const QdkRegion3d64f region = {-1.2, 2.6, kBandZ, 2.6, 1.0, kBandHeight, 0};

    kArray2 range = kNULL, intensity = kNULL;
    EXPECT_EQ(QhlSurfaceExtractRegion(tool.tool, kNULL, &region, &range, &intensity, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QhlSurfaceExtractRegion(tool.tool, surface.message, kNULL, &range, &intensity, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QhlSurfaceExtractRegion(tool.tool, surface.message, &region, kNULL, &intensity, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QhlSurfaceExtractRegion(tool.tool, profile, &region, &range, &intensity, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(QhlSurfaceExtractRegion(tool.tool, raw.message, &region, &range, &intensity, kNULL), kERROR_FORMAT);
    EXPECT_EQ(range, nullptr);
    EXPECT_EQ(intensity, nullptr);

    // Counted once the tool and the messages exist, so that any difference afterwards is down to
    // the extraction call.
    const k64s before = counting.Blocks();
    // Failing the first construction tests the plain early exit. Failing the second one is the
    // harder case: an array already exists by then and has to be released and not handed out.
    for (k64u nth : {1u, 2u})
    {
        SCOPED_TRACE(nth);
        FaultGuard fault("kArray2_Construct", nth, kERROR_MEMORY);
        // A successful call would write -1 for x here, so the 7 proves that the offset is set only
        // once both arrays have been made.
        kPoint3d64f offset = {7, 7, 7};
        EXPECT_EQ(QhlSurfaceExtractRegion(tool.tool, surface.message, &region, &range, &intensity, &offset), kERROR_MEMORY);
        EXPECT_EQ(range, nullptr);
        EXPECT_EQ(intensity, nullptr);
        EXPECT_EQ(offset.x, 7);
        EXPECT_EQ(counting.Blocks(), before);
    }
    kObject_Destroy(profile);
}

/* ---- all points ------------------------------------------------------------------------------- */

TEST(GetAllPoints, ListsEveryValidPixelAndAppendsOnASecondCall)
{
    Counting counting;
    Tool tool(counting.alloc);
    Surface surface(20, 16, kScale, kOffset, Height, Intensity);

    // The expected points are listed row by row with the column running fastest. They are compared
    // by index later, so this order is part of what is tested. Of the 320 cells 46 are null, which
    // leaves 274 points.
    std::vector<kPoint3d64f> expected;
    for (kSize r = 0; r < 16; ++r)
        for (kSize c = 0; c < 20; ++c)
            if (Height(c, r) != k16S_NULL)
                expected.push_back({-3 + 0.5 * c, 2 + 0.25 * r, 1.5 + 0.125 * Height(c, r)});

    kArrayList points = kNULL;
    ASSERT_EQ(QhlGetAllPoints(tool.tool, surface.item, &points), kOK);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(kArrayList_ItemType(points), kTypeOf(kPoint3d64f));
    EXPECT_EQ(kObject_Alloc(points), counting.alloc);
    // The starting room is expected to be 2000 items, more than the 320 cells need, so neither
    // this call nor the second one, which brings the count to 548, outgrows it.
    EXPECT_EQ(kArrayList_Capacity(points), 2000u);
    std::vector<kPoint3d64f> first = Items<kPoint3d64f>(points);
    ASSERT_EQ(first.size(), expected.size());
    for (kSize i = 0; i < expected.size(); ++i) EXPECT_TRUE(Near(first[i], expected[i], 0)) << i;

    // The handle is no longer null, so the call must reuse the list. The new points follow the old
    // ones, and the check below reads from index 274 on.
    ASSERT_EQ(QhlGetAllPoints(tool.tool, surface.item, &points), kOK);
    std::vector<kPoint3d64f> twice = Items<kPoint3d64f>(points);
    ASSERT_EQ(twice.size(), 2 * expected.size());
    for (kSize i = 0; i < expected.size(); ++i) EXPECT_TRUE(Near(twice[expected.size() + i], expected[i], 0)) << i;
    kObject_Destroy(points);
}

// The rules for the output list: a list created by a failing call is destroyed and the handle
// stays null, while a list the caller passed in survives with the contents it had before.
TEST(GetAllPoints, RefusesWrongInputsAndKeepsListsWhole)
{
    Counting counting;
    Tool tool(counting.alloc);
    Surface surface(20, 16, kScale, kOffset, Height);
    Surface raw(20, 16, kScale, kOffset, Height, nullptr, true);

    kArrayList points = kNULL;
    // The wrong layout is a parameter error here, unlike in QhlSurfaceExtractRegion, which reports
    // a format error for it.
    EXPECT_EQ(QhlGetAllPoints(tool.tool, raw.item, &points), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetAllPoints(tool.tool, kNULL, &points), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetAllPoints(tool.tool, surface.item, kNULL), kERROR_PARAMETER);
    EXPECT_EQ(points, nullptr);

    // A list of another record type is not written into.
    kArrayList other = kNULL;
    ASSERT_EQ(kArrayList_Construct(&other, kTypeOf(kPoint64f), 4, kNULL), kOK);
    // One item is put in so that the count can show whether the refused call cleared the list or
    // added to it.
    const kPoint64f item = {1, 2};
    ASSERT_EQ(kArrayList_Add(other, &item), kOK);
    EXPECT_EQ(QhlGetAllPoints(tool.tool, surface.item, &other), kERROR_MISMATCH);
    EXPECT_EQ(kArrayList_Count(other), 1u);
    kObject_Destroy(other);

    // Growth failing in the third row: a list made here goes, a list passed in keeps what it had.
    const k64s before = counting.Blocks();
    {
        // Two rows have been added by the time the third growth fails, so the call has a partly
        // filled list to clean up.
        FaultGuard fault("kArrayList_AddCount", 3, kERROR_MEMORY);
        EXPECT_EQ(QhlGetAllPoints(tool.tool, surface.item, &points), kERROR_MEMORY);
        EXPECT_EQ(points, nullptr);
    }
    EXPECT_EQ(counting.Blocks(), before);

    kArrayList mine = kNULL;
    // The list starts without room and comes from the default allocator, as a caller's own list
    // might.
    ASSERT_EQ(kArrayList_Construct(&mine, kTypeOf(kPoint3d64f), 0, kNULL), kOK);
    const kPoint3d64f p = {1, 2, 3};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(kArrayList_Add(mine, &p), kOK);
    {
        FaultGuard fault("kArrayList_AddCount", 3, kERROR_MEMORY);
        EXPECT_EQ(QhlGetAllPoints(tool.tool, surface.item, &mine), kERROR_MEMORY);
    }
    // The rows added before the fault must have been taken off again; a count above 5 would mean
    // that half a result was left behind.
    EXPECT_EQ(kArrayList_Count(mine), 5u);
    kObject_Destroy(mine);
}

/* ---- transformed walks ------------------------------------------------------------------------ */

namespace
{
/* The reference walk: positions (c, r) in [c0, c1) x [r0, r1) mapped by `map`, the nearest pixel
 * sampled with std::round, kept when in the grid, valid and inside [zLow, zHigh]. */
template <typename Map>
std::vector<Pixel> ReferenceWalk(const Surface& s, k64s c0, k64s c1, k64s r0, k64s r1, k64f zLow, k64f zHigh, Map map)
{
    std::vector<Pixel> out;
    // Rows run outside and columns inside, over positions before they are mapped. ExpectWalk
    // compares by index, so the library must list its points in this order even when the transform
    // turns the grid.
    for (k64s r = r0; r < r1; ++r)
    {
        for (k64s c = c0; c < c1; ++c)
        {
            k64f x = s.offset.x + c * s.scale.x, y = s.offset.y + r * s.scale.y;
            map(&x, &y);
            // std::round takes halves away from zero: -0.4 becomes column 0, while -0.5 becomes -1
            // and lies outside.
            const k64f column = std::round((x - s.offset.x) / s.scale.x);
            const k64f row = std::round((y - s.offset.y) / s.scale.y);
            // The bounds are tested on the floating-point values. A cast to kSize before that
            // would be undefined for a negative column.
            if (column < 0 || row < 0 || column >= static_cast<k64f>(s.columns) || row >= static_cast<k64f>(s.rows)) continue;
            const k16s h = s.HeightAt(static_cast<kSize>(column), static_cast<kSize>(row));
            if (h == k16S_NULL) continue;
            const k64f z = s.offset.z + h * s.scale.z;
            // Both ends of the band belong to it, and the height tested is that of the sampled
            // pixel, as the transform does not touch z here.
            if (z < zLow || z > zHigh) continue;
            // The stored x and y are the mapped position itself, not the centre of the sampled
            // pixel. After a rotation the points therefore do not lie on the grid.
            out.push_back({{x, y, z}, s.IntensityAt(static_cast<kSize>(column), static_cast<kSize>(row))});
        }
    }
    return out;
}

// Runs both walks on the same input and requires equal length and order, so that intensity i
// belongs to point i. The surface must carry intensity, because without it the second list stays
// null. A failed ASSERT leaves only this function, and the caller goes on with its next check.
void ExpectWalk(QdkTool tool, const Surface& s, const QdkRegion3d64f& region, kW3dTransform3d* transform,
                const std::vector<Pixel>& expected, k64f tolerance)
{
    kArrayList points = kNULL, intensities = kNULL;
    ASSERT_EQ(QhlGetTransformedPointsFromRegion(tool, s.item, &region, transform, &points), kOK);
    ASSERT_EQ(QhlGetTransformedIntensityFromRegion(tool, s.item, &region, transform, &intensities), kOK);
    std::vector<kPoint3d64f> got = Items<kPoint3d64f>(points);
    std::vector<k8u> values = Items<k8u>(intensities);
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_EQ(values.size(), expected.size());
    for (kSize i = 0; i < got.size(); ++i)
    {
        EXPECT_TRUE(Near(got[i], expected[i].p, tolerance))
            << i << ": " << got[i].x << "," << got[i].y << "," << got[i].z << " vs " << expected[i].p.x << ","
            << expected[i].p.y << "," << expected[i].p.z;
        EXPECT_EQ(values[i], expected[i].intensity) << i;
    }
    kObject_Destroy(points);
    kObject_Destroy(intensities);
}

// Leaves x and y as they are, to give ReferenceWalk the untransformed positions.
void Identity(k64f*, k64f*) {}
}

struct WalkCase
{
    const char* name;
    QdkRegion3d64f region;
    // The ends c1 and r1 are excluded, and positions may lie outside the grid, even at negative
    // indices.
    k64s c0, c1, r0, r1;   // the walk, worked out by hand
};

// The walk begins at or before the region's edge, where the sub-surface begins inside it: the same
// x range of 3.6 to 8.8 gives columns 3..8 here and 4..8 there. A reversed width also differs, as
// its ends are swapped and still yield columns, while the sub-surface comes out empty.
TEST(TransformedWalk, IdentityGivesTheRegionsValidPixelsInItsHeightBand)
{
    const WalkCase cases[] = {
        // x: floor(3.6) = 3 .. floor(8.8) + 1 = 9; y: floor(2.4) = 2 .. floor(6.4) + 1 = 7; the band
        // [14.0625, 15.3125] holds raw heights 101..110 of the 101..120 there
        {"inside", {-1.2, 2.6, kBandZ, 2.6, 1.0, 1.25, 0}, 3, 9, 2, 7},
        // x: floor(-0.6) = -1 .. floor(1.4) + 1 = 2; y: floor(-0.4) = -1 .. floor(2.4) + 1 = 3
        {"over the top left corner", {-3.3, 1.9, 0, 1.0, 0.7, 100, 0}, -1, 2, -1, 3},
        // a reversed width: floor(5.5) = 5 and floor(1.5) + 1 = 2, swapped
        {"reversed width", {-0.25, 2.6, kBandZ, -2.0, 1.0, kBandHeight, 0}, 2, 5, 2, 7},
        // a band that holds every height
        {"every height", {-1.2, 2.6, 0, 2.6, 1.0, 100, 0}, 3, 9, 2, 7},
    };
    Counting counting;
    Tool tool(counting.alloc);
    Surface surface(20, 16, kScale, kOffset, Height, Intensity);
    kW3dTransform3d identity;
    ASSERT_EQ(kW3dTransform3d_Identity(&identity), kOK);

    for (const WalkCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        const std::vector<Pixel> expected = ReferenceWalk(surface, k.c0, k.c1, k.r0, k.r1, k.region.z,
                                                          k.region.z + k.region.height, Identity);
        // An empty expectation would let the comparison pass without testing anything.
        ASSERT_FALSE(expected.empty());
        ExpectWalk(tool.tool, surface, k.region, &identity, expected, 0);
        // A null transform must behave just like the identity.
        ExpectWalk(tool.tool, surface, k.region, kNULL, expected, 0);

        // A new list has room for every position of the walk.
        kArrayList points = kNULL;
        ASSERT_EQ(QhlGetTransformedPointsFromRegion(tool.tool, surface.item, &k.region, &identity, &points), kOK);
        // The room counts positions, not points found. The case over the corner walks 3 columns by
        // 4 rows and reserves 12, although part of them lies off the grid.
        EXPECT_EQ(kArrayList_Capacity(points), static_cast<kSize>((k.c1 - k.c0) * (k.r1 - k.r0)));
        EXPECT_EQ(kObject_Alloc(points), counting.alloc);
        kObject_Destroy(points);
    }
}

TEST(TransformedWalk, StartsAtThePositionAtOrBeforeTheRegionOnBothSidesOfTheOrigin)
{
    // Shifted by one pixel, position c samples pixel c + 1, so the smallest x' shows the first position.
    Tool tool;
    Surface surface(20, 16, kScale, kOffset, Height, Intensity);
    kW3dTransform3d shift;
    ASSERT_EQ(kW3dTransform3d_Identity(&shift), kOK);
    // The transform is both input and output, so the shift is added to what it already holds.
    ASSERT_EQ(kW3dTransform3d_Translate(&shift, kScale.x, 0, 0, &shift), kOK);

    struct Case { k64f startPixels; k64s firstPosition; };
    // The case -0.6 is the telling one. Rounded down, it starts at position -1, which the shift
    // moves to column 0; cut towards zero, it would start at position 0 and the smallest column
    // would be 1.
    for (const Case& k : {Case{2.4, 2}, Case{-0.6, -1}, Case{-1.6, -2}})
    {
        SCOPED_TRACE(k.startPixels);
        // The region spans the 16 rows and a band that holds every height. Null cells recur only
        // every seventh row within a column, so each sampled column has some valid pixel to show.
        const QdkRegion3d64f region = {kOffset.x + k.startPixels * kScale.x, 2, 0, 3.0, 3.75, 100, 0};
        kArrayList points = kNULL;
        ASSERT_EQ(QhlGetTransformedPointsFromRegion(tool.tool, surface.item, &region, &shift, &points), kOK);
        k64f least = DBL_MAX;
        for (const kPoint3d64f& p : Items<kPoint3d64f>(points)) least = std::min(least, p.x);
        // For -1.6 the first position, -2, is moved to column -1 and falls outside the grid. The
        // smallest column seen is then 0, hence the lower limit.
        const k64f firstSampled = std::max<k64s>(k.firstPosition + 1, 0);
        EXPECT_EQ(least, kOffset.x + firstSampled * kScale.x);
        kObject_Destroy(points);
    }
}

TEST(TransformedWalk, SamplesTheNearestPixelSoPositionsOutsideTheGridStayOut)
{
    // Moved by -0.75 pixel, position 0 lands 0.75 pixel left of the grid, which is nearer to the
    // pixel before it than to pixel 0; truncation would have sampled pixel 0 there.
    Tool tool;
    Surface surface(20, 16, kScale, kOffset, Height, Intensity);
    kW3dTransform3d shift;
    ASSERT_EQ(kW3dTransform3d_Identity(&shift), kOK);
    ASSERT_EQ(kW3dTransform3d_Translate(&shift, -0.75 * kScale.x, -0.75 * kScale.y, 0, &shift), kOK);

    const QdkRegion3d64f region = {-3, 2, 0, 9.5, 3.75, 100, 0};
    // Position 0 maps to column -0.75, which rounds to -1 and is dropped; position 1 maps to 0.25
    // and samples column 0.
    const std::vector<Pixel> expected = ReferenceWalk(surface, 0, 20, 0, 16, 0, 100, [](k64f* x, k64f* y) {
        *x -= 0.75 * kScale.x;
        *y -= 0.75 * kScale.y;
    });
    ExpectWalk(tool.tool, surface, region, &shift, expected, 1e-12);

    kArrayList points = kNULL;
    ASSERT_EQ(QhlGetTransformedPointsFromRegion(tool.tool, surface.item, &region, &shift, &points), kOK);
    ASSERT_GT(kArrayList_Count(points), 0u);
    for (const kPoint3d64f& p : Items<kPoint3d64f>(points))
    {
        // With the nearest pixel sampled, a kept position lies at most half a pixel before the
        // first one: x is at least -3.25 and y at least 1.875.
        EXPECT_GE(p.x, kOffset.x - kScale.x / 2);
        EXPECT_GE(p.y, kOffset.y - kScale.y / 2);
    }
    kObject_Destroy(points);
}

TEST(TransformedWalk, RotationsMatchAnIndependentMapping)
{
    // Square cells, so that a quarter turn about a cell keeps positions on cells.
    const kPoint3d64f scale = {0.25, 0.25, 0.125};
    Tool tool;
    Surface surface(24, 18, scale, kOffset, Height, Intensity);
    // The centre is that of pixel (11, 8). A turn by 90 degrees then takes position (13, 8) to
    // pixel (11, 10), which with cells of unequal sides would fall somewhere else.
    const k64f cx = kOffset.x + 11 * scale.x, cy = kOffset.y + 8 * scale.y;

    for (k64f angle : {90.0, 33.0, -147.0})
    {
        SCOPED_TRACE(angle);
        kW3dTransform3d turn;
        ASSERT_EQ(kW3dTransform3d_Identity(&turn), kOK);
        // The order matters: the centre is moved to the origin, the turn is made about the z axis,
        // and the centre is moved back. Each call acts after what the transform already holds,
        // which is the mapping written out by hand below.
        ASSERT_EQ(kW3dTransform3d_Translate(&turn, -cx, -cy, 0, &turn), kOK);
        ASSERT_EQ(kW3dTransform3d_Rotate(&turn, 0, 0, 1, angle, &turn), kOK);
        ASSERT_EQ(kW3dTransform3d_Translate(&turn, cx, cy, 0, &turn), kOK);
        // The library takes the angle in degrees, the standard functions take radians.
        const k64f a = angle * kPi / 180, cosA = std::cos(a), sinA = std::sin(a);
        auto map = [&](k64f* x, k64f* y) {
            const k64f dx = *x - cx, dy = *y - cy;
            *x = cx + cosA * dx - sinA * dy;
            *y = cy + sinA * dx + cosA * dy;
        };

        // Walk: x floor(2.2) = 2 .. floor(20.2) + 1 = 21, y floor(3.3) = 3 .. floor(15.3) + 1 = 16.
        const QdkRegion3d64f region = {kOffset.x + 2.2 * scale.x, kOffset.y + 3.3 * scale.y, 0, 18.0 * scale.x,
                                       12.0 * scale.y, 100, 0};
        ExpectWalk(tool.tool, surface, region, &turn, ReferenceWalk(surface, 2, 21, 3, 16, 0, 100, map), 1e-9);

        // A region far larger than the grid: only positions whose image reaches the grid matter.
        const QdkRegion3d64f huge = {-1e9, -1e9, -1e9, 2e9, 2e9, 2e9, 0};
        // The grid's farthest corner is 15 cells from the centre, since (23, 17) lies 12 columns
        // and 9 rows away. The positions that map into the grid are therefore well within -40..63
        // by -40..57, and the reference misses none.
        ExpectWalk(tool.tool, surface, huge, &turn, ReferenceWalk(surface, -40, 64, -40, 58, -1e9, 1e9, map), 1e-9);
    }
}

TEST(TransformedWalk, EmptyWalksMissingIntensityAndErrors)
{
    Counting counting;
    Tool tool(counting.alloc);
    Surface surface(20, 16, kScale, kOffset, Height, Intensity);
    Surface plain(20, 16, kScale, kOffset, Height);
    Surface raw(20, 16, kScale, kOffset, Height, nullptr, true);
    const QdkRegion3d64f region = {-1.2, 2.6, kBandZ, 2.6, 1.0, kBandHeight, 0};

    // floor(5.5) = 5 and floor(4.2) + 1 = 5: no column.
    const QdkRegion3d64f empty = {-0.25, 2.6, 0, -0.65, 1.0, 100, 0};
    kArrayList points = kNULL;
    // A walk without positions is a success that creates no list, so callers must be ready for a
    // handle that is still null. This also lets the next call use the same variable.
    EXPECT_EQ(QhlGetTransformedPointsFromRegion(tool.tool, surface.item, &empty, kNULL, &points), kOK);
    EXPECT_EQ(QhlGetTransformedIntensityFromRegion(tool.tool, surface.item, &empty, kNULL, &points), kOK);
    EXPECT_EQ(points, nullptr);

    // Without intensity the intensity walk does nothing at all.
    EXPECT_EQ(QhlGetTransformedIntensityFromRegion(tool.tool, plain.item, &region, kNULL, &points), kOK);
    EXPECT_EQ(points, nullptr);

    EXPECT_EQ(QhlGetTransformedPointsFromRegion(tool.tool, raw.item, &region, kNULL, &points), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetTransformedPointsFromRegion(tool.tool, surface.item, kNULL, kNULL, &points), kERROR_PARAMETER);
    EXPECT_EQ(QhlGetTransformedIntensityFromRegion(tool.tool, surface.item, &region, kNULL, kNULL), kERROR_PARAMETER);

    // An existing list is appended to; one of another record type is refused.
    ASSERT_EQ(QhlGetTransformedPointsFromRegion(tool.tool, surface.item, &region, kNULL, &points), kOK);
    const kSize once = kArrayList_Count(points);
    ASSERT_GT(once, 0u);
    ASSERT_EQ(QhlGetTransformedPointsFromRegion(tool.tool, surface.item, &region, kNULL, &points), kOK);
    EXPECT_EQ(kArrayList_Count(points), 2 * once);
    // The list holds points, so intensities must not be written into it. The count below shows
    // that it was refused before anything was added.
    EXPECT_EQ(QhlGetTransformedIntensityFromRegion(tool.tool, surface.item, &region, kNULL, &points), kERROR_MISMATCH);
    EXPECT_EQ(kArrayList_Count(points), 2 * once);

    // A failing list: a list made here goes, the caller's keeps its items.
    {
        // One guard serves two calls. The first uses up the fault on the caller's list, which
        // keeps its items, and the second then runs normally into a new list.
        FaultGuard fault("kArrayList_AddCount", 1, kERROR_MEMORY);
        EXPECT_EQ(QhlGetTransformedPointsFromRegion(tool.tool, surface.item, &region, kNULL, &points), kERROR_MEMORY);
        EXPECT_EQ(kArrayList_Count(points), 2 * once);
        kArrayList made = kNULL;
        EXPECT_EQ(QhlGetTransformedIntensityFromRegion(tool.tool, surface.item, &region, kNULL, &made), kOK)
            << "the fault was used once";
        kObject_Destroy(made);
    }
    {
        // A new guard arms the fault again, this time for a list that the call creates itself and
        // has to destroy.
        FaultGuard fault("kArrayList_AddCount", 1, kERROR_MEMORY);
        kArrayList made = kNULL;
        EXPECT_EQ(QhlGetTransformedIntensityFromRegion(tool.tool, surface.item, &region, kNULL, &made), kERROR_MEMORY);
        EXPECT_EQ(made, nullptr);
    }
    kObject_Destroy(points);
}
