/* The hole tool's frames: found holes, missing holes, the parameter block it hands the search,
 * the failure ending and the leak check. */
#include "wren/WrenRig.h"

#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkToolCfg.h>
#include <Qv/QvSurfaceOpening.h>
#include <kApi/kArray1.h>
#include <kApi/kArrayList.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace WrenTest;

namespace
{
// The same marker the tool uses for a missing value. It is copied and not computed, so the tests
// compare it with EXPECT_EQ and no tolerance.
const double kNull = -DBL_MAX;
// The lateral sample spacing of the plate in millimetres. Centre and radius are accepted within
// one sample of the true shape.
const double kCell = 0.1;

// 400 by 400 samples from -20, -20 at 0.1 mm spacing, so the plate spans -20 to 20 mm in x and y.
// The function gives the height at a position in millimetres.
QdkHost::HeightMap Plate(const std::function<double(double, double)>& z)
{
    return MakeMap(400, 400, kPoint3d64f{-20.0, -20.0, 0.0}, z);
}

/* A rig over the plate with a search region covering most of it. */
struct HoleRig
{
    explicit HoleRig(const QdkHost::HeightMap& map, kAlloc alloc = kNULL) : rig(map, alloc)
    {
        // The region is given by its corner and its size: x and y run from -18 to 18 and z from
        // -30 to 30. That leaves a 2 mm rim of the plate outside the search.
        rig.SetRegion("Region", QdkRegion3d64f{-18, -18, -30, 36, 36, 60, 0});
    }
    Rig rig;
};

/* What the search saw at its last Apply, and an optional change of its result. */
struct Watch
{
    // A byte copy of the block, since the checks run after the frame has ended. It stays empty
    // until a search has been applied.
    std::vector<kByte> block;
    std::vector<kRect64f> rects;
    bool hadRects = false;
    // Called after the block is copied, so whatever it changes affects the tool's result and not
    // the captured parameters.
    std::function<void(QvSurfaceOpening)> script;

    // The observer keeps this object's address, so a Watch must stay where it is and outlive the
    // runs it observes. The tests declare it ahead of the rig for that reason: it is then
    // destroyed after the rig.
    Watch() { QvSurfaceOpening_SetObserver(&Watch::Seen, this); }
    ~Watch() { QvSurfaceOpening_SetObserver(nullptr, nullptr); }

    // Each call replaces the earlier capture, so after several runs only the last block and its
    // rectangles can be checked.
    static void Seen(void* context, QvSurfaceOpening opening)
    {
        Watch* w = static_cast<Watch*>(context);
        const SurfaceOpeningParams* p = QvSurfaceOpening_Params(opening);
        const kByte* bytes = reinterpret_cast<const kByte*>(p);
        w->block.assign(bytes, bytes + sizeof(SurfaceOpeningParams));
        w->rects.clear();
        // Kept apart from the list because an empty list alone could not tell a null array from
        // one of length zero.
        w->hadRects = p->referenceRects != kNULL;
        if (p->referenceRects)
        {
            const kRect64f* items = static_cast<const kRect64f*>(kArray1_Data(p->referenceRects));
            w->rects.assign(items, items + kArray1_Length(p->referenceRects));
        }
        if (w->script) w->script(opening);
    }
    // The bytes are copied out because fields such as the one at offset 52 do not lie on an 8-byte
    // boundary. The offset is not checked: offset plus 8 must stay within the block.
    double F64(kSize offset) const
    {
        double v;
        std::memcpy(&v, block.data() + offset, sizeof(v));
        return v;
    }
    k32s S32(kSize offset) const
    {
        k32s v;
        std::memcpy(&v, block.data() + offset, sizeof(v));
        return v;
    }
    // True when the count bytes from offset on are all zero. It covers the stretches of the block
    // to which the tool assigns no value.
    bool Zero(kSize offset, kSize count) const
    {
        for (kSize i = 0; i < count; ++i)
            if (block[offset + i] != 0) return false;
        return true;
    }
};

// Value and decision are both checked, since a null value sent as valid, or a number sent as
// missing, would each be wrong.
void ExpectAllMissing(const Frame& frame, const std::vector<k32s>& indexes)
{
    for (k32s i : indexes)
    {
        const Result r = frame.At(i);
        EXPECT_EQ(r.value, kNull) << i;
        EXPECT_EQ(r.decision, QDK_DECISION_MISSING) << i;
    }
}
}

TEST(WrenProcess, FindsTheHoleByClosedForm)
{
    struct Case
    {
        double cx, cy, r, depth, level;
    };
    // The radii 9.7 and 10.6 lie within the default 10 plus or minus 1, so no setting has to
    // change. The off-grid centres and shifted levels keep the test from passing on rounded or
    // zero positions.
    const Case cases[] = {{0.0, 0.0, 10.0, -1, 0.0}, {1.37, -0.42, 9.7, 2.0, 3.0}, {-2.2, 2.6, 10.6, -1, -1.5}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "hole " << k.cx << ", " << k.cy << " r " << k.r);
        const QdkHost::HeightMap map = Plate(Hole(k.cx, k.cy, k.r, k.depth, k.level));
        HoleRig h(map);
        h.rig.Enable({X, Y, Z, Radius, Match});
        h.rig.Start();
        auto frame = h.rig.Run(map);
        ASSERT_EQ(frame->status, kOK);
        EXPECT_NEAR(frame->At(X).value, k.cx, kCell);
        EXPECT_NEAR(frame->At(Y).value, k.cy, kCell);
        EXPECT_NEAR(frame->At(Z).value, k.level, 0.002);
        EXPECT_NEAR(frame->At(Radius).value, k.r, kCell);
        // A match of 100 means that no sample of the search was left null.
        EXPECT_DOUBLE_EQ(frame->At(Match).value, 100.0);
        for (k32s i = X; i <= Match; ++i) EXPECT_EQ(frame->At(i).decision, QDK_DECISION_VALID) << i;

        const auto features = frame->Features();
        ASSERT_EQ(features.size(), 1u);
        // The measurements take outputs 0 to 4, so the point feature is output 5.
        EXPECT_EQ(features[0].first, 5);   // the output index after the five measurements
        EXPECT_DOUBLE_EQ(features[0].second.x, frame->At(X).value);
        EXPECT_DOUBLE_EQ(features[0].second.y, frame->At(Y).value);

        // Each rendering: the centre point, the circle, the four automatic strips and the guide lines.
        EXPECT_EQ(frame->RenderingCount(), 5u);
        // Radius stands for all five here: the drawing loop builds the same circle and strips for
        // each enabled measurement.
        QdkGraphic g = frame->Rendering(Radius);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(QdkGraphic_PointSetCount(g), 1u);
        // One circle and four strips make five. Guide lines may add more, so this is a lower
        // bound.
        ASSERT_GE(QdkGraphic_LineSetCount(g), 5u);
        QdkGraphicLineSet circle = QdkGraphic_LineSetAt(g, 0);
        // One point each 5 degrees gives 72, and the 73rd closes the circle.
        EXPECT_EQ(QdkGraphicLineSet_Count(circle), 73u);
        EXPECT_EQ(QdkGraphicLineSet_Width(circle), 1.0f);
        EXPECT_EQ(QdkGraphicLineSet_Colour(circle), 0xFF00FFFFu);
        const kPoint3d32f* p = QdkGraphicLineSet_Points(circle);
        EXPECT_NEAR(p[0].x, frame->At(X).value + frame->At(Radius).value, 1e-4);
        // Point 18 is at 18 x 5 = 90 degrees, straight up from the centre in y, while point 0 lies
        // along x.
        EXPECT_NEAR(p[18].y, frame->At(Y).value + frame->At(Radius).value, 1e-4);
        // The tool adds the circle first, so the strips follow as line sets 1 to 4.
        for (kSize s = 1; s <= 4; ++s) EXPECT_EQ(QdkGraphicLineSet_Colour(QdkGraphic_LineSetAt(g, s)), 0xFF00FFFFu);
    }
}

/* Holes that take up to half of a 20 x 20 mm search region, with and without the depth limit, on
 * a level and a tilted plate, with the region where it stands and moved by an anchor. */
TEST(WrenProcess, FindsLargeHolesWithTheDepthLimitAndAnAnchor)
{
    // Slopes of 2 degrees in x and 1.5 degrees in y, as millimetres of height per millimetre:
    // about 0.0349 and 0.0262.
    const double gx = std::tan(2.0 * 3.14159265358979323846 / 180), gy = std::tan(1.5 * 3.14159265358979323846 / 180);
    struct Case
    {
        double share, depth;
        bool depthLimit, tilted;
        double ax, ay;
    };
    const Case cases[] = {
        {0.3, 3.0, true, false, 0.0, 0.0},  {0.45, 3.0, true, false, 0.0, 0.0}, {0.45, 3.0, false, false, 0.0, 0.0},
        {0.45, 3.0, true, true, 0.0, 0.0},  {0.45, 3.0, true, false, 4.5, -3.0}, {0.45, 3.0, true, true, -3.5, 2.0},
        {0.5, -1, true, true, 4.5, -3.0},   {0.3, 3.0, false, true, 4.5, -3.0},
    };
    for (const Case& k : cases)
    {
        // The radius whose circle covers the given share of the 400 square millimetre region. A
        // share of 0.45 gives sqrt(180 / pi), about 7.57 mm.
        const double r = std::sqrt(k.share * 400.0 / 3.14159265358979323846);
        // The hole follows the anchor but sits 0.3 and -0.2 mm off it, so returning the middle of
        // the region would fail the check.
        const double cx = k.ax + 0.3, cy = k.ay - 0.2;
        SCOPED_TRACE(testing::Message() << "share " << k.share << " depth " << k.depth << " limit " << k.depthLimit
                                        << " tilted " << k.tilted << " anchor " << k.ax << ", " << k.ay);
        const double sx = k.tilted ? gx : 0.0, sy = k.tilted ? gy : 0.0;
        const QdkHost::HeightMap map = Plate([&](double x, double y) {
            const double plate = 1.0 + sx * x + sy * y;
            // A negative depth leaves the hole without data. Otherwise the floor lies that far
            // below the local plate height and so tilts with the plate.
            if (std::hypot(x - cx, y - cy) < r) return k.depth < 0 ? std::nan("") : plate - k.depth;
            return plate;
        });
        HoleRig h(map);
        // A 20 x 20 mm region centred on the origin before the anchor moves it. The largest hole,
        // about 7.98 mm in radius, still fits with the offset added.
        h.rig.SetRegion("Region", QdkRegion3d64f{-10, -10, -30, 20, 20, 60, 0});
        // The nominal radius is rounded to a tenth, 7.57 becoming 7.6, so the search starts near
        // the true radius but not on it.
        h.rig.SetFloat("NominalRadius", std::round(r * 10) / 10);
        h.rig.SetBool("DepthLimitEnabled", k.depthLimit);
        // The limit is less than the 3 mm depth of the holes with a floor, so those floors lie
        // beyond it when the limit is on.
        h.rig.SetFloat("DepthLimit", 2.5);
        h.rig.Enable({X, Y, Z, Radius, Match});
        h.rig.Start();
        auto frame = h.rig.Run(map, {{QDK_ANCHOR_X, true, k.ax}, {QDK_ANCHOR_Y, true, k.ay}, {QDK_ANCHOR_Z, true, 0.0}});
        ASSERT_EQ(frame->status, kOK);
        EXPECT_EQ(frame->At(Radius).decision, QDK_DECISION_VALID);
        EXPECT_NEAR(frame->At(X).value, cx, kCell);
        EXPECT_NEAR(frame->At(Y).value, cy, kCell);
        EXPECT_NEAR(frame->At(Radius).value, r, kCell);
        // Z is the height of the plate's plane at the hole's centre, not that of the floor. With
        // the anchor at -3.5, 2 on the tilted plate the centre is -3.2, 1.8 and the height about
        // 0.935.
        EXPECT_NEAR(frame->At(Z).value, 1.0 + sx * cx + sy * cy, 0.005);
        EXPECT_DOUBLE_EQ(frame->At(Match).value, 100.0);
    }
}

// Pins the block byte by byte. The offsets are written out here and not taken from the tool, so a
// field that moves in FillParams fails this test.
TEST(WrenProcess, ParameterBlockOfEachSetting)
{
    const QdkHost::HeightMap map = Plate(Hole(0, 0, 10, -1));
    Watch watch;
    HoleRig h(map);
    h.rig.Enable({X});
    h.rig.SetFloat("MatchPercentage", 40.0);
    // Both angles are set while the tilt is still automatic, to show below that they do not reach
    // the search.
    h.rig.SetFloat("XAngle", 3.0);
    h.rig.SetFloat("YAngle", -2.0);
    h.rig.Start();
    // Only the captured block matters, so the frame is released at once.
    h.rig.Run(map, {{QDK_ANCHOR_X, true, 1.5}, {QDK_ANCHOR_Y, true, -2.5}, {QDK_ANCHOR_Z, true, 0.25}}).reset();
    // Checked first and with ASSERT, because the readers below index the block without a bounds
    // check.
    ASSERT_EQ(watch.block.size(), 224u);
    // The search region with the anchor, scale, radius, tolerance and the fixed fields.
    EXPECT_EQ(watch.F64(0), -18 + 1.5);
    EXPECT_EQ(watch.F64(8), -18 - 2.5);
    EXPECT_EQ(watch.F64(16), -30 + 0.25);
    EXPECT_EQ(watch.F64(24), 36.0);
    EXPECT_EQ(watch.F64(32), 36.0);
    EXPECT_EQ(watch.F64(40), 60.0);
    EXPECT_EQ(watch.S32(48), 1);
    EXPECT_EQ(watch.F64(52), 0.1);
    EXPECT_EQ(watch.F64(60), 0.1);
    EXPECT_EQ(watch.F64(68), 0.001);
    EXPECT_EQ(watch.F64(76), 10.0);
    EXPECT_EQ(watch.F64(84), 1.0);
    EXPECT_TRUE(watch.Zero(92, 32));
    EXPECT_EQ(watch.S32(124), 0);
    EXPECT_TRUE(watch.Zero(128, 16));
    EXPECT_EQ(watch.F64(144), 0.25);
    // Automatic tilt: zero angles and the flag, whatever the angles hold.
    EXPECT_EQ(watch.F64(152), 0.0);
    EXPECT_EQ(watch.F64(160), 0.0);
    EXPECT_EQ(watch.S32(168), 1);
    EXPECT_EQ(watch.F64(172), 40.0);
    // The depth limit is off, so zero is sent in place of the configured value.
    EXPECT_EQ(watch.F64(180), 0.0);
    EXPECT_EQ(watch.F64(188), 100.0);
    EXPECT_EQ(watch.F64(196), 12.0);
    EXPECT_EQ(watch.S32(204), 10);
    EXPECT_EQ(watch.S32(208), 90);
    // The array handle fills the eight bytes from 212 to 219, and the last four stay zero.
    EXPECT_TRUE(watch.Zero(220, 4));
    // Automatic strips for R = 10, T = 1.
    ASSERT_TRUE(watch.hadRects);
    // R + T is 11 and the thickness R / 2 is 5, so the left strip runs from -16 to -11 and the
    // right one from 11 to 16, each 20 long.
    const kRect64f strips[4] = {{-16, -10, 5, 20}, {11, -10, 5, 20}, {-10, -16, 20, 5}, {-10, 11, 20, 5}};
    ASSERT_EQ(watch.rects.size(), 4u);
    // Comparing bytes is sound here because these small whole numbers come out exact in floating
    // point.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&watch.rects[i], &strips[i], sizeof(kRect64f)), 0) << i;

    // Custom tilt, depth limit, partial detection, configured reference regions.
    Rig& rig = h.rig;
    rig.SetInt("TiltCorrection", 1);
    rig.SetBool("DepthLimitEnabled", true);
    rig.SetFloat("DepthLimit", 0.5);
    rig.SetBool("PartialDetection", true);
    rig.SetInt("RefRegions", 2);
    rig.SetRegion2D("RefRegion1", QdkRegion2d64f{13, 0, 4, 8});
    rig.SetRegion2D("RefRegion2", QdkRegion2d64f{-13, 1, 2, 6});
    rig.SetBool("UseRegion", false);
    // The tool reads its parameters at start, so without this call the next run would still use
    // the old settings.
    rig.Start();
    rig.Run(map, {{QDK_ANCHOR_X, true, 1.5}}).reset();
    EXPECT_EQ(watch.F64(0), -20.0);   // the whole input, without the anchor
    EXPECT_EQ(watch.F64(8), -20.0);
    // 400 columns of 0.1 mm. The product is rounded, hence the comparison that allows for the last
    // digits.
    EXPECT_DOUBLE_EQ(watch.F64(24), 40.0);
    EXPECT_DOUBLE_EQ(watch.F64(32), 40.0);
    // Without a region the z range comes from the data's own region: -32.767 up to -32.767 +
    // 65.534 = 32.767.
    EXPECT_DOUBLE_EQ(watch.F64(16), -32.767);
    EXPECT_DOUBLE_EQ(watch.F64(40), 65.534);
    EXPECT_EQ(watch.F64(152), 3.0);
    EXPECT_EQ(watch.F64(160), -2.0);
    EXPECT_EQ(watch.S32(168), 0);
    EXPECT_EQ(watch.F64(180), 0.5);
    EXPECT_EQ(watch.S32(124), 1);
    ASSERT_EQ(watch.rects.size(), 2u);
    // Configured regions are given by their centre. The second, centred on -13, 1 and 2 by 6 in
    // size, has its corner at -13 - 1 = -14 and 1 - 3 = -2.
    const kRect64f configured[2] = {{11, -4, 4, 8}, {-14, -2, 2, 6}};
    for (int i = 0; i < 2; ++i) EXPECT_EQ(std::memcmp(&watch.rects[i], &configured[i], sizeof(kRect64f)), 0) << i;

    // A stored count past the two regions reads as both.
    rig.SetInt("RefRegions", 5);
    rig.Start();
    rig.Run(map).reset();
    EXPECT_EQ(watch.rects.size(), 2u);

    rig.SetInt("RefRegions", 1);
    rig.Start();
    rig.Run(map).reset();
    ASSERT_EQ(watch.rects.size(), 1u);
    EXPECT_EQ(std::memcmp(&watch.rects[0], &configured[0], sizeof(kRect64f)), 0);

    rig.SetBool("UseRefRegions", false);
    rig.Start();
    rig.Run(map).reset();
    EXPECT_FALSE(watch.hadRects);
    // With reference regions off the handle itself is null, so the block is zero from 212 to its
    // end.
    EXPECT_TRUE(watch.Zero(212, 12));
}

TEST(WrenProcess, NoHoleSendsEveryValueMissing)
{
    // The plate is level and complete, so the search ends without a radius and the tool takes the
    // path that draws nothing.
    const QdkHost::HeightMap flat = Plate([](double, double) { return 1.0; });
    HoleRig h(flat);
    h.rig.Enable({X, Y, Z, Radius, Match});
    h.rig.Start();
    auto frame = h.rig.Run(flat);
    ExpectAllMissing(*frame, {X, Y, Z, Radius, Match});
    // Each value goes out with a null graphic as its rendering.
    const auto renderings = frame->Renderings();
    ASSERT_EQ(renderings.size(), 5u);
    for (k32s i = X; i <= Match; ++i)
    {
        EXPECT_EQ(renderings[i].first, i);
        EXPECT_EQ(renderings[i].second, nullptr) << i;
    }
    // The point feature goes out all the same, with the search's (null) centre.
    const auto features = frame->Features();
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0].first, 5);
    EXPECT_EQ(features[0].second.x, kNull);

    // Only the enabled values: the feature's output index still counts every measurement.
    h.rig.Enable({Y, Match});
    h.rig.Start();
    frame = h.rig.Run(flat);
    EXPECT_EQ(frame->Results().size(), 2u);
    ExpectAllMissing(*frame, {Y, Match});
    ASSERT_EQ(frame->Renderings().size(), 2u);
    EXPECT_EQ(frame->Renderings()[1].first, Match);
    ASSERT_EQ(frame->Features().size(), 1u);
    EXPECT_EQ(frame->Features()[0].first, 5);
}

TEST(WrenProcess, ScriptedResults)
{
    const QdkHost::HeightMap map = Plate(Hole(0, 0, 10, -1));
    Watch watch;
    HoleRig h(map);
    h.rig.Enable({X, Y, Z, Radius, Match});
    h.rig.Start();

    // A found radius with a null y: only Y is missing.
    watch.script = [](QvSurfaceOpening opening) {
        // The script replaces centre and radius only. The samples stay as the search left them, so
        // the match below is still 100.
        const kPoint3d64f centre{1.0, kNull, 2.0};
        QvSurfaceOpening_SetResult(opening, &centre, 9.5);
    };
    auto frame = h.rig.Run(map);
    EXPECT_EQ(frame->At(X).value, 1.0);
    EXPECT_EQ(frame->At(X).decision, QDK_DECISION_VALID);
    ExpectAllMissing(*frame, {Y});
    EXPECT_EQ(frame->At(Z).value, 2.0);
    EXPECT_EQ(frame->At(Radius).value, 9.5);
    EXPECT_EQ(frame->At(Match).value, 100.0);

    // Half the samples without a result, then none at all: 0 / 0 is no match.
    watch.script = [](QvSurfaceOpening opening) {
        kArrayList samples = QvSurfaceOpening_Samples(opening);
        // Clears samples 0, 2, 4 and so on. The match looks at the first number of each sample, so
        // setting x is enough, and exactly 50 needs an even number of samples.
        for (kSize i = 0; i < kArrayList_Count(samples); i += 2)
            static_cast<kPoint64f*>(kArrayList_At(samples, i))->x = kNull;
    };
    // A new script needs no restart, since the observer is called during each search.
    frame = h.rig.Run(map);
    EXPECT_DOUBLE_EQ(frame->At(Match).value, 50.0);
    EXPECT_EQ(frame->At(Match).decision, QDK_DECISION_VALID);
    watch.script = [](QvSurfaceOpening opening) { kArrayList_Clear(QvSurfaceOpening_Samples(opening)); };
    frame = h.rig.Run(map);
    ExpectAllMissing(*frame, {Match});
    // The match is worked out apart from the radius, so losing one leaves the other valid.
    EXPECT_EQ(frame->At(Radius).decision, QDK_DECISION_VALID);
}

TEST(WrenProcess, MissingInputOrAnchorEndsTheFrameMissing)
{
    const QdkHost::HeightMap map = Plate(Hole(0, 0, 10, -1));
    HoleRig h(map);
    h.rig.Enable({X, Radius, Match});
    h.rig.Start();

    auto noInput = h.rig.Run(map, {}, false);
    // The failure is reported through the missing values, and the call itself still returns
    // success.
    EXPECT_EQ(noInput->status, kOK);
    ExpectAllMissing(*noInput, {X, Radius, Match});
    // The failure ending sends enabled measurements only, and Y was not enabled.
    EXPECT_FALSE(noInput->Has(Y));
    // The frame stopped before it reached the feature, and the failure ending does not send one.
    EXPECT_TRUE(noInput->Features().empty());

    // Decision 2, not 4, for an anchor without a value.
    auto noAnchor = h.rig.Run(map, {{QDK_ANCHOR_Y, false, 0.0}});
    ExpectAllMissing(*noAnchor, {X, Radius, Match});
    EXPECT_EQ(noAnchor->RenderingCount(), 0u);
}

TEST(WrenProcess, OnlyTheFeatureWithoutMeasurements)
{
    const QdkHost::HeightMap map = Plate(Hole(0.5, 0, 10, -1));
    HoleRig h(map);
    // No measurement is enabled, but the feature stays on and keeps index 5.
    h.rig.Enable({});
    h.rig.Start();
    auto frame = h.rig.Run(map);
    EXPECT_TRUE(frame->Results().empty());
    EXPECT_EQ(frame->RenderingCount(), 0u);
    const auto features = frame->Features();
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(features[0].first, 5);
    EXPECT_NEAR(features[0].second.x, 0.5, kCell);

    // The second argument switches the feature off as well, so the frame sends nothing.
    h.rig.Enable({}, false);
    h.rig.Start();
    EXPECT_TRUE(h.rig.Run(map)->Features().empty());
}

TEST(WrenProcess, SettingsTheSearchRefuses)
{
    const QdkHost::HeightMap map = Plate(Hole(0, 0, 10, -1));
    HoleRig h(map);
    h.rig.Enable({X, Y, Z, Radius, Match});
    // Zero is the smallest value the parameter's declared range allows, so a user can enter it.
    // The frame must then end missing and not fail the call.
    h.rig.SetFloat("NominalRadius", 0.0);
    h.rig.Start();
    auto frame = h.rig.Run(map);
    EXPECT_EQ(frame->status, kOK);
    ExpectAllMissing(*frame, {X, Y, Z, Radius, Match});
}

/* A failure part-way: every enabled value ends missing, nothing is left behind. */
TEST(WrenProcess, FailureEndingLeavesNothing)
{
    kAlloc alloc = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&alloc, kNULL), kOK);
    {
        const QdkHost::HeightMap map = Plate(Hole(0, 0, 10, -1));
        HoleRig h(map, alloc);
        h.rig.Enable({X, Y, Z, Radius, Match});
        h.rig.Start();
        // A first run without a fault, so that blocks which outlive a frame are already counted in
        // the baseline.
        h.rig.Run(map).reset();
        const k64s blocks = kCountingAlloc_Blocks(alloc);
        struct Fault
        {
            const char* call;
            // Which call to the function fails, counted from 1. Failing the third graphic, for
            // example, leaves the graphics of X and Y already built and in need of release.
            k64u nth;
        };
        for (const Fault f : {Fault{"QvSurfaceOpening_Construct", 1}, Fault{"QvSurfaceOpening_Apply", 1},
                              Fault{"QdkGraphic_Construct", 3}, Fault{"QdkGraphicLineSet_Construct", 1},
                              Fault{"QdkGraphic_AddLineSet", 1}, Fault{"QdkToolOutput_SetRendering", 2},
                              Fault{"QdkToolOutput_SetResult", 3}, Fault{"QdkToolOutput_InitFeatureAt", 1}})
        {
            SCOPED_TRACE(f.call);
            // The fault is in force only for this run, so each round starts from a working tool.
            auto frame = WithFault(f.call, f.nth, kERROR_MEMORY, [&] { return h.rig.Run(map); });
            EXPECT_EQ(frame->status, kOK);
            // The failure ending sends every enabled value again, missing; it comes last.
            std::vector<Result> results = frame->Results();
            // Values sent before the fault stay in the list, so there may be more than five. The
            // last five are the ones that count.
            ASSERT_GE(results.size(), 5u);
            for (kSize i = results.size() - 5; i < results.size(); ++i)
            {
                EXPECT_EQ(results[i].index, (k32s)(i - (results.size() - 5)));
                EXPECT_EQ(results[i].value, kNull);
                EXPECT_EQ(results[i].decision, QDK_DECISION_MISSING);
            }
            // Graphics handed to the output live as long as the frame, so it has to go before the
            // blocks are counted.
            frame.reset();
            EXPECT_EQ(kCountingAlloc_Blocks(alloc), blocks);
        }
    }
    // The inner scope has ended, so the rig and its tool are gone and the allocator must hold
    // nothing.
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 0);
    kObject_Destroy(alloc);
}

/* A failure after a null rendering was sent: the handler still ends the frame missing. Disabled
 * until the output helpers leave a null graphic's reference count alone (they raise it when the
 * value fails after the hand-over). */
TEST(WrenProcess, NoHoleFailureEndingLeavesNothing)
{
    kAlloc alloc = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&alloc, kNULL), kOK);
    {
        // On a flat plate the graphics stay null, so the failure strikes after a value has gone
        // out without a drawing.
        const QdkHost::HeightMap flat = Plate([](double, double) { return 1.0; });
        HoleRig h(flat, alloc);
        h.rig.Enable({X, Y, Z, Radius, Match});
        h.rig.Start();
        h.rig.Run(flat).reset();
        const k64s blocks = kCountingAlloc_Blocks(alloc);
        for (const char* call : {"QdkToolOutput_SetRendering", "QdkToolOutput_SetResult"})
        {
            SCOPED_TRACE(call);
            // The second call fails, so the first value is already out when the handler takes
            // over.
            auto frame = WithFault(call, 2, kERROR_MEMORY, [&] { return h.rig.Run(flat); });
            EXPECT_EQ(frame->status, kOK);
            std::vector<Result> results = frame->Results();
            ASSERT_GE(results.size(), 5u);
            for (kSize i = results.size() - 5; i < results.size(); ++i)
            {
                EXPECT_EQ(results[i].value, kNull);
                EXPECT_EQ(results[i].decision, QDK_DECISION_MISSING);
            }
            frame.reset();
            EXPECT_EQ(kCountingAlloc_Blocks(alloc), blocks);
        }
    }
    EXPECT_EQ(kCountingAlloc_Blocks(alloc), 0);
    kObject_Destroy(alloc);
}
