/* The planar transform tool through the host: its module, description and configuration, and
 * frames whose resampled surface is checked cell by cell against the inverse mapping computed
 * here in closed form. */
#include "egret/ToolRig.h"

#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <kApi/kObject.h>
#include <kApi/kParallel.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace ToolTest;

// The lowest value of the 16-bit height marks a cell without data. It is a number like any other
// to arithmetic, so the code below tests for it before it blends or compares heights.
const k16s kNull = -32768;
const double kPi = 3.141592653589793;

const QdkHost::ToolType& Type()
{
    return LoadType(QDK_TOOL_MODULE, "SurfacePlanarTransform");
}

/* Sources and parameters of one run. */
struct Setting
{
    double cx = 0, cy = 0;      // centre, mm
    double angle = 0;           // degrees
    double tx = 0, ty = 0;      // translation, mm
    // 0 copies the nearest cell and 1 interpolates between four cells. Sample answers any other
    // value with a null cell.
    int method = 0;
};

/* A started tool with every source manual and the setting's values. */
struct PetrelTool
{
    Rig rig;

    PetrelTool(const Surface& range, const Setting& s, kAlloc alloc = kNULL) : rig(Type(), range, alloc)
    {
        rig.EnableAll();
        // Option 2 is Manual. The sources default to 0, From Anchor, so without these three lines
        // the centre, angle and translation set below would not be the ones in use.
        rig.SetInt("RotationCenterSource", 2);
        rig.SetInt("AngleSource", 2);
        rig.SetInt("TranslationSource", 2);
        rig.SetFloat("CenterX", s.cx);
        rig.SetFloat("CenterY", s.cy);
        rig.SetFloat("ZAngle", s.angle);
        rig.SetFloat("TransX", s.tx);
        rig.SetFloat("TransY", s.ty);
        rig.SetInt("InterpolationMethod", s.method);
        // Start comes after the last parameter is set. A test that changes a source later calls
        // Start again before its next frame.
        rig.Start();
    }
};

// Rounds to the nearest integer with halves away from zero: 2.5 gives 3 and -2.5 gives -3. The
// cast drops the fraction, so -0.4 becomes -0.9 and then 0, while -0.5 becomes -1.
inline long RoundAway(double v)
{
    return (long)(v > 0 ? v + 0.5 : v - 0.5);
}

struct Cell
{
    // Set by Expect alone; ExpectTransformed leaves such a cell out of the comparison.
    bool ambiguous = false;   // the position lies too close to a rounding or floor boundary
    // The defaults describe a position outside the input: null height and zero intensity. Sample
    // returns them untouched when it finds nothing to copy.
    k16s height = kNull;
    k8u intensity = 0;
};

/* The sample of the input at pixel position (u, v) by the method. */
Cell Sample(const Surface& in, int method, double u, double v)
{
    Cell cell;
    const long cols = (long)in.columns, rows = (long)in.rows;
    const bool hasIntensity = !in.intensity.empty();

    // The flag decides what happens at a null height: method 0 leaves the intensity at 0, while
    // the bilinear fallback still copies the intensity of the null cell.
    auto nearest = [&](bool intensityAlways) {
        const long iu = RoundAway(u), iv = RoundAway(v);
        // The range is tested after rounding, so the input reaches almost half a cell beyond its
        // outer positions. With 10 columns, u = 9.4 rounds to 9 and is taken; u = 9.5 rounds to 10
        // and stays null.
        if (iu < 0 || iu > cols - 1 || iv < 0 || iv > rows - 1) return;
        const k16s h = in.At(iu, iv);
        if (h != kNull) cell.height = h;
        if (hasIntensity && (h != kNull || intensityAlways)) cell.intensity = in.IntensityAt(iu, iv);
    };

    if (method == 0)
    {
        nearest(false);
        return cell;
    }
    if (method != 1) return cell;

    // Floor, not a cast, because a cast would turn -0.2 into 0 and let a position left of the
    // first column pass the border test. Floor gives -1, which fails it.
    const long iu0 = (long)std::floor(u), iv0 = (long)std::floor(v);
    // The right and the next row's neighbours must exist even when the fraction is 0. With 10
    // columns, u = 9.0 needs column 10, so the whole last column goes to the nearest-cell
    // fallback.
    if (iu0 >= 0 && iu0 + 1 <= cols - 1 && iv0 >= 0 && iv0 + 1 <= rows - 1)
    {
        const k16s h00 = in.At(iu0, iv0), h10 = in.At(iu0 + 1, iv0), h01 = in.At(iu0, iv0 + 1), h11 = in.At(iu0 + 1, iv0 + 1);
        // A single null among the four rules out interpolation, since -32768 would otherwise be
        // blended in as a height.
        if (h00 != kNull && h10 != kNull && h01 != kNull && h11 != kNull)
        {
            const double fu = u - iu0, fv = v - iv0;
            // a and b lie on row iv0, c and d on the row after it. For 1000, 1020, 987, 1007 with
            // fu = 0.25 and fv = 0.5 the rows give 1005 and 992, and the result is 998.5.
            auto mix = [&](double a, double b, double c, double d) {
                return ((c * (1 - fu) + d * fu) * fv + (a * (1 - fu) + b * fu) * (1 - fv));
            };
            // The fraction is cut off towards zero, so 998.5 becomes 998. A result one bit below a
            // whole number therefore loses a full unit, which is why bilinear checks allow a
            // difference of 1.
            cell.height = (k16s)std::trunc(mix(h00, h10, h01, h11));
            if (hasIntensity)
            {
                cell.intensity = (k8u)std::trunc(mix(in.IntensityAt(iu0, iv0), in.IntensityAt(iu0 + 1, iv0),
                                                     in.IntensityAt(iu0, iv0 + 1), in.IntensityAt(iu0 + 1, iv0 + 1)));
            }
            return cell;
        }
    }
    // Reached at the border and beside a null. The nearest cell may itself be the null one, in
    // which case its intensity comes back with a null height.
    nearest(true);
    return cell;
}

bool Same(const Cell& a, const Cell& b, int tolerance)
{
    // Null matches only null, whatever the tolerance. Without this test -32767 and -32768 would
    // count as equal at a tolerance of 1.
    if ((a.height == kNull) != (b.height == kNull)) return false;
    return std::abs(a.height - b.height) <= tolerance && std::abs((int)a.intensity - (int)b.intensity) <= tolerance;
}

/* The input found at output world position (x, y): the rotation of the position minus the
 * translation about the centre by minus the angle, sampled by the method. A position whose
 * sample changes within a tiny distance (a rounding tie, a border) is marked ambiguous. */
Cell Expect(const Surface& in, const Setting& s, double x, double y)
{
    const double th = s.angle / 180.0 * kPi;
    const double dx = x - s.tx - s.cx, dy = y - s.ty - s.cy;
    const double qx = s.cx + std::cos(th) * dx + std::sin(th) * dy;
    const double qy = s.cy - std::sin(th) * dx + std::cos(th) * dy;
    // World position to cell units: with offset -10 and pitch 0.5, qx = 2 gives u = 24.
    const double u = (qx - in.offset.x) / in.scale.x, v = (qy - in.offset.y) / in.scale.y;
    Cell cell = Sample(in, s.method, u, v);
    const double eps = 1e-7;
    // Samples the four diagonal neighbours at 1e-7 of a cell. A jump of more than one unit, or a
    // change between null and a height, means that the last bits of the position decide the
    // result.
    for (double du : {-eps, eps})
        for (double dv : {-eps, eps})
            if (!Same(cell, Sample(in, s.method, u + du, v + dv), 1)) cell.ambiguous = true;
    // Nearest values are later compared exactly, so here even a one-unit jump counts. At u = 2.5
    // the probes round to 2 and 3, and the cell is ambiguous if those two cells differ at all.
    if (s.method == 0)
    {
        for (double du : {-eps, eps})
            for (double dv : {-eps, eps})
                if (!Same(cell, Sample(in, s.method, u + du, v + dv), 0)) cell.ambiguous = true;
    }
    return cell;
}

/* Checks the sent surface against the inverse mapping; bilinear values may differ by one unit
 * where the sampling position's last bits decide the truncation. */
void ExpectTransformed(const Surface& in, const Setting& s, const SentSurface& out)
{
    const Surface& o = out.surface;
    EXPECT_EQ(o.scale.x, in.scale.x);
    EXPECT_EQ(o.scale.y, in.scale.y);
    EXPECT_EQ(o.scale.z, in.scale.z);
    // Scale and z offset must come through unchanged because the raw heights are compared below
    // without any conversion.
    EXPECT_EQ(o.offset.z, in.offset.z);
    // The grid keeps the input's pitch and alignment, shifted by the translation.
    const double gx = (o.offset.x - s.tx - in.offset.x) / in.scale.x, gy = (o.offset.y - s.ty - in.offset.y) / in.scale.y;
    // The output may begin at a different cell than the input, but only by a whole number of cells
    // once the translation is taken off.
    EXPECT_NEAR(gx, std::round(gx), 1e-9);
    EXPECT_NEAR(gy, std::round(gy), 1e-9);
    // Without an input intensity the tool attaches none; the platform may still give the
    // surface declared with intensity an empty grid.
    if (in.intensity.empty())
    {
        for (k8u i : o.intensity) ASSERT_EQ(i, 0);
    }
    else
    {
        EXPECT_TRUE(out.hasIntensity);
    }

    // Nearest copies a stored value and must match exactly; bilinear may be off by one through
    // truncation.
    const int tolerance = s.method == 1 ? 1 : 0;
    kSize compared = 0, skipped = 0, wrong = 0;
    for (kSize r = 0; r < o.rows; ++r)
    {
        for (kSize c = 0; c < o.columns; ++c)
        {
            // Column and row are turned into a world position with the output's own offset and
            // pitch, so a wrong offset shows up as wrong cell values too.
            const Cell e = Expect(in, s, o.offset.x + c * o.scale.x, o.offset.y + r * o.scale.y);
            if (e.ambiguous)
            {
                ++skipped;
                continue;
            }
            ++compared;
            const k16s h = o.At(c, r);
            // If either side is null both must be; the tolerance applies between two real heights.
            const bool heightOk = (e.height == kNull || h == kNull) ? h == e.height : std::abs(h - e.height) <= tolerance;
            const bool intensityOk = in.intensity.empty() || std::abs((int)o.IntensityAt(c, r) - (int)e.intensity) <= tolerance;
            if (!heightOk || !intensityOk)
            {
                // Every wrong cell is counted but only the first five are printed, so a broken
                // mapping does not flood the log. The total is checked after the loops.
                if (++wrong <= 5)
                    ADD_FAILURE() << "cell " << c << "," << r << ": height " << h << " expected " << e.height
                                  << (out.hasIntensity ? ", intensity " + std::to_string(o.IntensityAt(c, r)) + " expected " +
                                                             std::to_string(e.intensity)
                                                       : std::string());
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
    // At most one skipped cell per hundred compared: 3000 compared cells allow 30. If every cell
    // were ambiguous, compared would be 0 and this check would fail instead of passing with
    // nothing tested.
    EXPECT_LE(skipped * 100, compared) << "too many cells near a rounding boundary to check";
}

/* A smooth surface with a few null cells and an intensity. */
Surface Synthetic(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset, bool intensity = true)
{
    return MakeSurface(
        columns, rows, scale, offset,
        [](kSize c, kSize r) {
            // Scatters nulls in a fixed pattern: (0, 0) is null, and so is column 4 of row 1,
            // where 28 + 13 = 41. Column 3 of row 2 gives 47 and holds 1000 + 60 - 26 + 1 = 1035.
            if ((c * 7 + r * 13) % 41 == 0) return kNull;
            return (k16s)(1000 + 20 * (int)c - 13 * (int)r + (int)(c * r) / 5);
        },
        intensity ? std::function<k8u(kSize, kSize)>([](kSize c, kSize r) { return (k8u)((c * 7 + r * 3) % 256); }) : nullptr);
}

TEST(PetrelModule, AssemblyTypeAndDescription)
{
    const QdkHost::ToolType& type = Type();
    EXPECT_EQ(type.className, "petrel");
    EXPECT_EQ(type.name, "SurfacePlanarTransform");
    const QdkHost::Module* petrel = FindModule(QDK_TOOL_MODULE, "petrel");
    ASSERT_NE(petrel, nullptr);
    EXPECT_EQ(petrel->assemblyVersion, "1.0.0.0");
    EXPECT_EQ(petrel->platformVersion, "6.1.32.12");
    EXPECT_STREQ(kAssembly_Name(petrel->assembly), "XoAsm_petrel");
    // Asserted, not just expected, because the next line reads dependency 0.
    ASSERT_EQ(kAssembly_DependencyCount(petrel->assembly), 1u);
    EXPECT_STREQ(kAssembly_Name(kAssembly_DependencyAt(petrel->assembly, 0)), "QdkLib");
    // No method of its own for a new configuration: the base's runs.
    EXPECT_EQ(QdkDriver_Method(type.type, QDK_METHOD_VNEW_TOOL_CONFIG_INSTANCED),
              QdkDriver_Method(kTypeOf(QdkTool), QDK_METHOD_VNEW_TOOL_CONFIG_INSTANCED));

    const Surface range = Synthetic(10, 10, {1, 1, 1}, {0, 0, 0});
    Rig rig(type, range);
    QdkToolInfo info = rig.Info();
    EXPECT_STREQ(QdkToolInfo_Label(info), "Surface Planar Transform");
    EXPECT_STREQ(QdkToolInfo_TypeName(info), "SurfacePlanarTransform");
    EXPECT_EQ(QdkToolInfo_SourceType(info), QDK_DATA_TYPE_UNIFORM_SURFACE);
    ASSERT_EQ(QdkToolInfo_SourceOptionCount(info), 4u);
    for (kSize i = 0; i < 4; ++i) EXPECT_EQ(QdkToolInfo_SourceOptionAt(info, i), (k32s)i);
    EXPECT_FALSE(QdkToolInfo_AutoVersionEnabled(info));
    EXPECT_STREQ(QdkToolInfo_Version(info), "Version00");
    EXPECT_TRUE(QdkToolInfo_AnchoringEnabled(info, QDK_ANCHOR_X));
    EXPECT_TRUE(QdkToolInfo_AnchoringEnabled(info, QDK_ANCHOR_Y));
    EXPECT_FALSE(QdkToolInfo_AnchoringEnabled(info, QDK_ANCHOR_Z));
    EXPECT_TRUE(QdkToolInfo_AnchoringEnabled(info, QDK_ANCHOR_Z_ANGLE));
    EXPECT_TRUE(QdkToolInfo_MultiRefFrameCompatible(info));

    const std::string sources = " options 0=From Anchor|1=From Feature|2=Manual";
    // Whole lists are compared, so the order of declaration counts as much as the text of an
    // entry. The angle source offers no option 1, unlike the two sources that share the string
    // above.
    const std::vector<std::string> params = {
        "RotationCenterSource 0 \"Rotation Center Source\" default 0 optional" + sources,
        "RotationCenter 11 \"Rotation Center\" datatype 513 optional",
        "CenterX 1 \"Rotation Center X\" default 0 units \"mm\" optional",
        "CenterY 1 \"Rotation Center Y\" default 0 units \"mm\" optional",
        "AngleSource 0 \"Rotation Angle Source\" default 0 optional options 0=From Anchor|2=Manual",
        "ZAngle 1 \"Rotation Angle\" default 0 units \"deg.\" optional",
        "TranslationSource 0 \"Translation Source\" default 0 optional" + sources,
        "Translation 11 \"Translation\" datatype 513 optional",
        "TransX 1 \"Translation X\" default 0 units \"mm\" optional",
        "TransY 1 \"Translation Y\" default 0 units \"mm\" optional",
        "InterpolationMethod 0 \"Interpolation Method\" default 0 optional options 0=Nearest Neighbor|1=Bilinear",
    };
    EXPECT_EQ(ParamLines(info), params);
    // The order matters to the frame tests, which supply the centre feature as extra input 1 and
    // the translation feature as extra input 2.
    ASSERT_EQ(QdkToolInfo_InputCount(info), 2u);
    EXPECT_STREQ(QdkParamInfo_Key(QdkToolInfo_InputAt(info, 0)), "RotationCenter");
    EXPECT_STREQ(QdkParamInfo_Key(QdkToolInfo_InputAt(info, 1)), "Translation");
    EXPECT_EQ(OutputLines(info), (std::vector<std::string>{"5 TransformedSurface \"Transformed Surface\" intensity"}));
}

TEST(PetrelModule, AFailingDeclarationReturnsItsStatus)
{
    QdkToolInfo info = kNULL;
    // The first float parameter fails to be added. The info object is still handed back, so the
    // test can read what was declared before the failure and has to destroy it.
    const kStatus status = DescribeWithFault(Type(), "QdkParamsInfo_AddFloat", 1, kERROR_MEMORY, &info);
    EXPECT_EQ(status, kERROR_MEMORY);
    ASSERT_TRUE(info != kNULL);
    // Declared up to the failure: the centre source and its feature input.
    EXPECT_EQ(ParamLines(info).size(), 2u);
    // Released here because the second description below stores a new object in the same variable.
    kObject_Destroy(info);

    // The version calls are not tested.
    kFault_Arm("QdkToolInfo_SetVersion", 1, kERROR_MEMORY);
    kFault_Arm("QdkToolInfo_EnableAutoVersion", 1, kERROR_MEMORY);
    const kStatus versionless = QdkDriver_Describe(Type().type, &info, kNULL);
    // Disarmed before the checks, so that a fault which never fired cannot hit a later call.
    kFault_Reset();
    EXPECT_EQ(versionless, kOK);
    // All eleven parameters of the full description are present, so declaration ran to its end
    // despite the armed faults.
    EXPECT_EQ(ParamLines(info).size(), 11u);
    kObject_Destroy(info);
}

TEST(PetrelConfig, AFailingHideReturnsItsStatus)
{
    const Surface range = Synthetic(10, 10, {1, 1, 1}, {0, 0, 0});
    Rig rig(Type(), range);
    const kStatus status =
        WithFault("QdkParam_SetUsed", 1, kERROR_MEMORY, [&] { return QdkDriver_UpdateConfig(rig.Tool(), rig.Config()); });
    EXPECT_EQ(status, kERROR_MEMORY);
}

TEST(PetrelConfig, UpdateHidesWhatTheSourcesDoNotUse)
{
    const Surface range = Synthetic(10, 10, {1, 1, 1}, {0, 0, 0});
    Rig rig(Type(), range);
    const std::vector<std::string> always = {"RotationCenterSource", "AngleSource", "TranslationSource", "InterpolationMethod"};
    // Runs 3 x 2 x 3 = 18 combinations on one rig. An update must therefore also bring back what
    // an earlier combination hid: TransX is hidden at translation 0 and 1 and shown again at 2.
    for (int centre = 0; centre <= 2; ++centre)
    {
        // 1 is left out because the angle cannot come from a feature.
        for (int angle : {0, 2})
        {
            for (int translation = 0; translation <= 2; ++translation)
            {
                QdkParam_SetInt(rig.Param("RotationCenterSource"), centre);
                QdkParam_SetInt(rig.Param("AngleSource"), angle);
                QdkParam_SetInt(rig.Param("TranslationSource"), translation);
                rig.Update();
                const std::string where = std::to_string(centre) + "/" + std::to_string(angle) + "/" + std::to_string(translation);
                auto used = [&](const char* key) { return QdkParam_Used(rig.Param(key)) != kFALSE; };
                EXPECT_EQ(used("RotationCenter"), centre == 1) << where;
                EXPECT_EQ(used("CenterX"), centre == 2) << where;
                EXPECT_EQ(used("CenterY"), centre == 2) << where;
                EXPECT_EQ(used("ZAngle"), angle == 2) << where;
                EXPECT_EQ(used("Translation"), translation == 1) << where;
                EXPECT_EQ(used("TransX"), translation == 2) << where;
                EXPECT_EQ(used("TransY"), translation == 2) << where;
                for (const std::string& key : always) EXPECT_TRUE(used(key.c_str())) << key << " " << where;
            }
        }
    }
}

TEST(PetrelFrame, IdentityKeepsEveryCellOnAGridOneLarger)
{
    const Surface in = Synthetic(10, 10, {1, 1, 1}, {0, 0, 0});
    struct Case
    {
        double tx, ty;
    };
    for (const Case& k : {Case{0, 0}, Case{5, -2}})
    {
        Setting s;
        s.tx = k.tx;
        s.ty = k.ty;
        PetrelTool tool(in, s);
        auto frame = tool.rig.Run(&in);
        EXPECT_EQ(frame->status, kOK);
        const SentSurface out = frame->SurfaceAt(0);
        ASSERT_EQ(out.surface.columns, 11u);
        ASSERT_EQ(out.surface.rows, 11u);
        // Exact comparison holds here: the input offset is 0 and the translations are whole
        // numbers, so no rounding enters.
        EXPECT_EQ(out.surface.offset.x, k.tx);
        EXPECT_EQ(out.surface.offset.y, k.ty);
        for (kSize r = 0; r < 11; ++r)
        {
            for (kSize c = 0; c < 11; ++c)
            {
                // The last input column and row arrive too; the extra column and row stay null.
                const k16s expected = (c <= 9 && r <= 9) ? in.At(c, r) : kNull;
                // Nearest gives a null cell intensity 0 even though the input stores one there;
                // the bilinear test after this one expects the stored value.
                const k8u intensity = (c <= 9 && r <= 9 && in.At(c, r) != kNull) ? in.IntensityAt(c, r) : 0;
                EXPECT_EQ(out.surface.At(c, r), expected) << c << "," << r;
                EXPECT_EQ(out.surface.IntensityAt(c, r), intensity) << c << "," << r;
            }
        }
    }
}

TEST(PetrelFrame, BilinearFallsBackToTheNearestCellAtBordersAndNulls)
{
    // At angle 0 every position is a cell: inside, the interpolation returns the cell; in the last
    // column and row and next to a null the neighbourhood is incomplete and the nearest cell is
    // copied, its intensity even where its height is null.
    const Surface in = Synthetic(10, 10, {1, 1, 1}, {0, 0, 0});
    Setting s;
    s.method = 1;
    PetrelTool tool(in, s);
    auto frame = tool.rig.Run(&in);
    const SentSurface out = frame->SurfaceAt(0);
    ASSERT_EQ(out.surface.columns, 11u);
    ASSERT_EQ(out.surface.rows, 11u);
    int nulls = 0;
    for (kSize r = 0; r < 11; ++r)
    {
        for (kSize c = 0; c < 11; ++c)
        {
            const bool inside = c <= 9 && r <= 9;
            EXPECT_EQ(out.surface.At(c, r), inside ? in.At(c, r) : kNull) << c << "," << r;
            EXPECT_EQ(out.surface.IntensityAt(c, r), inside ? in.IntensityAt(c, r) : 0) << c << "," << r;
            // Counts the null cells met inside the input, so the check after the loops can prove
            // that the null fallback was exercised.
            nulls += inside && in.At(c, r) == kNull;
        }
    }
    EXPECT_GT(nulls, 0);
}

TEST(PetrelFrame, RotationAndTranslationFollowTheInverseMapping)
{
    // The pitch differs between x and y, so mixing up the axes would change both the grid size and
    // the sampled cells.
    const Surface in = Synthetic(60, 50, {0.5, 0.4, 0.01}, {-10.0, 5.0, 2.0});
    struct Case
    {
        double angle, cx, cy, tx, ty;
    };
    // Covers a negative angle, a quarter and a half turn, and a centre at (-20, 40), which lies
    // outside the input's extent.
    const Case cases[] = {
        {30.0, 3.0, 12.0, 1.5, -2.0},
        {-45.0, 0.0, 0.0, 0.0, 0.0},
        {90.0, 4.03, 15.11, -3.0, 2.0},
        {180.0, 5.01, 15.02, 0.0, 0.0},
        {7.3, -20.0, 40.0, 10.0, 10.0},
    };
    for (int method : {0, 1})
    {
        for (const Case& k : cases)
        {
            SCOPED_TRACE("method " + std::to_string(method) + " angle " + std::to_string(k.angle));
            Setting s;
            s.angle = k.angle;
            s.cx = k.cx;
            s.cy = k.cy;
            s.tx = k.tx;
            s.ty = k.ty;
            s.method = method;
            PetrelTool tool(in, s);
            auto frame = tool.rig.Run(&in);
            EXPECT_EQ(frame->status, kOK);
            const SentSurface out = frame->SurfaceAt(0);
            ExpectTransformed(in, s, out);

            // The grid spans the turned input, (w cos + h sin) by (w sin + h cos), within a cell.
            const double th = k.angle / 180.0 * kPi, w = 60 * 0.5, h = 50 * 0.4;
            // The absolute values keep the spans positive at -45 and 180 degrees, where a sine or
            // cosine is negative.
            const double spanX = std::fabs(w * std::cos(th)) + std::fabs(h * std::sin(th));
            const double spanY = std::fabs(w * std::sin(th)) + std::fabs(h * std::cos(th));
            EXPECT_NEAR((double)out.surface.columns, spanX / 0.5, 1.0 + 1e-6);
            EXPECT_NEAR((double)out.surface.rows, spanY / 0.4, 1.0 + 1e-6);
        }
    }
}

TEST(PetrelFrame, QuarterTurnsWithNearestNeighbourArePermutations)
{
    // Centre at a cell: a quarter turn maps cell (c, r) of the input onto an exact cell.
    const Surface in = Synthetic(9, 7, {1, 1, 1}, {0, 0, 0}, false);
    Setting s;
    s.angle = 90;
    s.cx = 4;
    s.cy = 3;
    PetrelTool tool(in, s);
    auto frame = tool.rig.Run(&in);
    const SentSurface out = frame->SurfaceAt(0);
    // Input (c, r) at (x, y) moves to (cx - (y - cy), cy + (x - cx)).
    for (kSize r = 0; r < in.rows; ++r)
    {
        for (kSize c = 0; c < in.columns; ++c)
        {
            // Forward mapping, the reverse of what Expect does. Input cell (8, 3) moves to x = 4,
            // y = 7.
            const double x = 4.0 - ((double)r - 3.0), y = 3.0 + ((double)c - 4.0);
            // Rounded because the cosine of 90 degrees is not exactly 0 in floating point, so the
            // output offset may miss a whole number slightly.
            const long oc = std::lround((x - out.surface.offset.x) / out.surface.scale.x);
            const long orow = std::lround((y - out.surface.offset.y) / out.surface.scale.y);
            // The signed indices are checked before they reach At, where a negative one would turn
            // into a huge unsigned value.
            ASSERT_GE(oc, 0);
            ASSERT_GE(orow, 0);
            ASSERT_LT(oc, (long)out.surface.columns);
            ASSERT_LT(orow, (long)out.surface.rows);
            EXPECT_EQ(out.surface.At(oc, orow), in.At(c, r)) << c << "," << r;
        }
    }
}

TEST(PetrelFrame, CentreAngleAndTranslationFromTheAnchor)
{
    const Surface in = Synthetic(40, 30, {0.5, 0.5, 0.01}, {-10.0, -7.5, 0.0});
    for (int method : {0, 1})
    {
        Rig rig(Type(), in);
        // No source is set, so centre, angle and translation stay at their default, From Anchor.
        rig.EnableAll();
        rig.SetInt("InterpolationMethod", method);
        rig.Start();
        // The anchor at cell (24, 19), turned by 20 degrees.
        const double ax = -10.0 + 24 * 0.5, ay = -7.5 + 19 * 0.5, aangle = 20.0;
        auto frame = rig.Run(&in, {{QDK_ANCHOR_X, true, ax}, {QDK_ANCHOR_Y, true, ay}, {QDK_ANCHOR_Z_ANGLE, true, aangle}});
        EXPECT_EQ(frame->status, kOK);
        Setting s;
        s.cx = ax;
        s.cy = ay;
        // The anchor's angle and position enter with reversed sign: the surface is turned back by
        // 20 degrees about the anchor and then moved so that the anchor lies at the origin.
        s.angle = -aangle;
        s.tx = -ax;
        s.ty = -ay;
        s.method = method;
        const SentSurface out = frame->SurfaceAt(0);
        ExpectTransformed(in, s, out);

        // The anchor's cell lands at x = y = 0.
        const long oc = std::lround(-out.surface.offset.x / 0.5), orow = std::lround(-out.surface.offset.y / 0.5);
        EXPECT_NEAR(out.surface.offset.x + oc * 0.5, 0.0, 1e-9);
        // The centre maps onto itself at any angle, so the output at the origin samples input cell
        // (24, 19) exactly, with either method. That cell is not null: 24 * 7 + 19 * 13 = 415
        // leaves 5 modulo 41.
        EXPECT_EQ(out.surface.At(oc, orow), in.At(24, 19));
    }
}

TEST(PetrelFrame, CentreAndTranslationFromFeatures)
{
    const Surface in = Synthetic(40, 30, {0.5, 0.5, 0.01}, {0.0, 0.0, 0.0});
    Rig rig(Type(), in);
    rig.EnableAll();
    // 1 selects From Feature. The angle has no such option and is set by hand.
    rig.SetInt("RotationCenterSource", 1);
    rig.SetInt("AngleSource", 2);
    rig.SetFloat("ZAngle", 25.0);
    rig.SetInt("TranslationSource", 1);
    rig.Start();

    // Features at extra inputs 1 ("RotationCenter") and 2 ("Translation").
    auto frame = rig.Run(&in, {}, {{1, {6.0, 4.0, 0.0}}, {2, {2.0, -3.0, 0.0}}});
    Setting s;
    s.cx = 6.0;
    s.cy = 4.0;
    s.angle = 25.0;
    // The translation feature at (2, -3) is moved to the origin, so its sign is reversed. The
    // centre feature and the manual angle are used as they are.
    s.tx = -2.0;
    s.ty = 3.0;
    ExpectTransformed(in, s, frame->SurfaceAt(0));

    // No features on the next frame: the centre goes to the origin, the translation stays.
    auto next = rig.Run(&in);
    EXPECT_EQ(next->status, kOK);
    // tx and ty are left at -2 and 3 on purpose of the check: the same started tool must still
    // apply the last frame's translation.
    s.cx = 0.0;
    s.cy = 0.0;
    ExpectTransformed(in, s, next->SurfaceAt(0));
}

TEST(PetrelFrame, CentreFromTheSetting)
{
    const Surface in = Synthetic(30, 30, {0.2, 0.2, 0.01}, {1.0, 2.0, 0.5});
    Setting s;
    s.cx = 4.1;
    s.cy = 5.3;
    s.angle = -60.0;
    s.tx = 0.7;
    s.ty = 0.0;
    s.method = 1;
    PetrelTool tool(in, s);
    auto frame = tool.rig.Run(&in);
    ExpectTransformed(in, s, frame->SurfaceAt(0));
}

TEST(PetrelFrame, AnUnknownMethodGivesANullSurface)
{
    const Surface in = Synthetic(12, 10, {1, 1, 1}, {0, 0, 0});
    Setting s;
    // 3 is not among the declared options. The frame still succeeds, and the grid keeps its usual
    // size because that does not depend on the method.
    s.method = 3;
    PetrelTool tool(in, s);
    auto frame = tool.rig.Run(&in);
    EXPECT_EQ(frame->status, kOK);
    const SentSurface out = frame->SurfaceAt(0);
    EXPECT_EQ(out.surface.columns, 13u);
    EXPECT_EQ(out.surface.rows, 11u);
    for (k16s h : out.surface.heights) EXPECT_EQ(h, kNull);
    for (k8u i : out.surface.intensity) EXPECT_EQ(i, 0);
}

TEST(PetrelFrame, IntensityOnlyWithAnInputThatHasIt)
{
    const Surface plain = Synthetic(12, 10, {1, 1, 1}, {0, 0, 0}, false);
    Setting s;
    s.angle = 10;
    PetrelTool tool(plain, s);
    auto frame = tool.rig.Run(&plain);
    ExpectTransformed(plain, s, frame->SurfaceAt(0));
}

TEST(PetrelFrame, MissingInputOrAnchorValueSendsNothing)
{
    const Surface in = Synthetic(12, 10, {1, 1, 1}, {0, 0, 0});
    Rig rig(Type(), in);
    rig.EnableAll();
    rig.Start();
    auto none = rig.Run(nullptr);
    EXPECT_EQ(none->status, kERROR_PARAMETER);
    EXPECT_EQ(QdkToolOutput_RecordCount(none->Output()), 0u);

    // An anchor kind without a value: the centre, angle or translation would be null.
    for (k32s missing : {QDK_ANCHOR_X, QDK_ANCHOR_Y, QDK_ANCHOR_Z_ANGLE})
    {
        std::vector<Anchor> anchors = {{QDK_ANCHOR_X, true, 1.0}, {QDK_ANCHOR_Y, true, 2.0}, {QDK_ANCHOR_Z_ANGLE, true, 5.0}};
        // X and Y serve directly as list positions, which relies on their constants being 0 and 1;
        // the z angle is mapped to entry 2. The list is rebuilt in each round, so just one value
        // is missing at a time.
        anchors[missing == QDK_ANCHOR_Z_ANGLE ? 2 : missing].hasValue = false;
        auto frame = rig.Run(&in, anchors);
        EXPECT_EQ(frame->status, kERROR_PARAMETER) << missing;
        EXPECT_EQ(QdkToolOutput_RecordCount(frame->Output()), 0u) << missing;
    }
    // A centre feature without a position value.
    rig.SetInt("RotationCenterSource", 1);
    // The changed source takes effect through a new Start.
    rig.Start();
    auto feature = rig.Run(&in, {{QDK_ANCHOR_X, true, 1.0}, {QDK_ANCHOR_Y, true, 2.0}, {QDK_ANCHOR_Z_ANGLE, true, 5.0}},
                           {{1, {-DBL_MAX, 3.0, 0.0}}});
    EXPECT_EQ(feature->status, kERROR_PARAMETER);
    EXPECT_EQ(QdkToolOutput_RecordCount(feature->Output()), 0u);

    // With values again the frame goes through.
    auto good = rig.Run(&in, {{QDK_ANCHOR_X, true, 1.0}, {QDK_ANCHOR_Y, true, 2.0}, {QDK_ANCHOR_Z_ANGLE, true, 5.0}});
    EXPECT_EQ(good->status, kOK);
    EXPECT_EQ(good->Surfaces().size(), 1u);
}

TEST(PetrelFrame, SlicesGiveTheSameSurfaceAsOneSlice)
{
    const Surface in = Synthetic(120, 90, {0.3, 0.25, 0.01}, {-5, -5, 0});
    Setting s;
    s.angle = 33.0;
    s.cx = 4;
    s.cy = 2;
    s.method = 1;
    PetrelTool tool(in, s);
    ASSERT_EQ(kParallel_SetSliceCount(1), kOK);
    auto serial = tool.rig.Run(&in);
    ASSERT_EQ(kParallel_SetSliceCount(7), kOK);
    auto sliced = tool.rig.Run(&in);
    // The slice count belongs to no tool or rig and would carry over into later tests, so it goes
    // back to 0 before the results are compared.
    ASSERT_EQ(kParallel_SetSliceCount(0), kOK);
    const SentSurface a = serial->SurfaceAt(0), b = sliced->SurfaceAt(0);
    // Exact equality without tolerance: the number of slices must not change a single cell.
    EXPECT_EQ(a.surface.heights, b.surface.heights);
    EXPECT_EQ(a.surface.intensity, b.surface.intensity);
    ExpectTransformed(in, s, b);
}

/* Rough random heights with scattered nulls, so that bilinear cells depend on every bit of the
 * sampling position. */
Surface Rough(kSize columns, kSize rows, kPoint3d64f scale, kPoint3d64f offset, uint32_t seed)
{
    uint32_t state = seed;
    auto next = [&state] {
        // A linear congruential step; unsigned arithmetic wraps modulo 2^32, so a seed gives the
        // same surface on every run. The low bits of such a generator repeat quickly, so the shift
        // drops eight of them.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    Surface s = MakeSurface(columns, rows, scale, offset, [](kSize, kSize) { return (k16s)0; },
                            [](kSize, kSize) { return (k8u)0; });
    // About one cell in 23 is null. Other heights take a second draw and range from -30000 to
    // 30000, so none can equal the null value by chance. The cast to int comes before the
    // subtraction, which would wrap in unsigned arithmetic.
    for (k16s& h : s.heights) h = next() % 23 == 0 ? kNull : (k16s)((int)(next() % 60001) - 30000);
    for (k8u& i : s.intensity) i = (k8u)next();
    return s;
}

TEST(PetrelFrame, EverySliceCountGivesTheSameSurface)
{
    // About a centre between cells, on an odd grid: each row starts from its own reverse
    // transform, so no cell depends on where a slice begins. At 0 degrees every position lies
    // within rounding of a cell, where a bilinear cell follows the last bit of its position.
    const Surface rough = Rough(157, 101, {0.2, 0.15, 0.01}, {-3.1, 2.7, 0}, 11);
    Surface bare = Rough(131, 77, {0.2, 0.2, 0.01}, {1.3, -0.6, 0}, 12);
    // Leaves a surface with heights alone, so the slice comparison also covers input without
    // intensity.
    bare.intensity.clear();
    const Surface ramp = MakeSurface(157, 101, {0.1, 0.1, 0.01}, {-3.1, 2.7, 0},
                                     [](kSize c, kSize r) { return (k16s)(100 + 7 * (int)c + 300 * (int)r); },
                                     [](kSize c, kSize r) { return (k8u)(c + 2 * r); });
    struct Case
    {
        const Surface* in;
        double angle;
        int method;
        bool checkMapping;   // off for the grid-aligned case, whose cells all lie on a boundary
    };
    const Case cases[] = {{&rough, 17.0, 0, true}, {&rough, 17.0, 1, true}, {&ramp, 0.0, 1, false}, {&ramp, 17.0, 1, true},
                          {&bare, 17.0, 0, true},   {&bare, -17.0, 1, true}};
    for (const Case& k : cases)
    {
        Setting s;
        s.angle = k.angle;
        s.cx = 4.37;
        s.cy = 9.11;
        s.tx = 0.4;
        s.method = k.method;
        PetrelTool tool(*k.in, s);
        // The run with one slice is the reference. Its surface is checked against the mapping
        // once, and since the others must equal it exactly, the result holds for them as well.
        ASSERT_EQ(kParallel_SetSliceCount(1), kOK);
        auto reference = tool.rig.Run(k.in);
        const SentSurface a = reference->SurfaceAt(0);
        if (k.checkMapping) ExpectTransformed(*k.in, s, a);
        // The same tool runs every count in turn, from 2 up to 64 slices.
        for (kSize slices : {2, 3, 8, 64})
        {
            ASSERT_EQ(kParallel_SetSliceCount(slices), kOK);
            auto sliced = tool.rig.Run(k.in);
            const SentSurface b = sliced->SurfaceAt(0);
            EXPECT_EQ(a.surface.heights, b.surface.heights) << k.angle << " deg, method " << k.method << ", " << slices << " slices";
            EXPECT_EQ(a.surface.intensity, b.surface.intensity) << k.angle << " deg, method " << k.method << ", " << slices << " slices";
        }
        ASSERT_EQ(kParallel_SetSliceCount(0), kOK);
    }
}

TEST(PetrelFrame, AFailingStepReturnsItsStatusAndReleasesTheArrays)
{
    kAlloc counting = kNULL;
    ASSERT_EQ(kCountingAlloc_Construct(&counting, kNULL), kOK);
    {
        const Surface in = Synthetic(20, 16, {1, 1, 1}, {0, 0, 0});
        Setting s;
        s.angle = 12;
        PetrelTool tool(in, s, counting);
        // Taken after the tool has started, so the blocks it holds between frames are part of the
        // baseline.
        const k64s baseline = kCountingAlloc_Blocks(counting);
        struct Fault
        {
            const char* call;
            // Which call of the function fails, counted from 1; later ones reach a failure after
            // more of the frame's work has been done.
            k64u nth;
        };
        for (const Fault& f : {Fault{"kW3dTransform3d_Apply", 1}, Fault{"kW3dTransform3d_Apply", 5},
                               Fault{"kW3dTransform3d_Apply", 9}, Fault{"kW3dTransform3d_Rotate", 2},
                               Fault{"kArray2_Construct", 1}, Fault{"kArray2_Construct", 2}, Fault{"kParallel_Execute", 1},
                               Fault{"QdkToolOutput_InitSurfaceAt", 1}})
        {
            {
                // The frame lives in a block of its own, so it is gone before the blocks are
                // counted. Anything above the baseline then was left behind by the failed run.
                auto frame = tool.rig.RunWithFault(&in, f.call, f.nth, kERROR_MEMORY);
                EXPECT_EQ(frame->status, kERROR_MEMORY) << f.call << " " << f.nth;
                EXPECT_TRUE(frame->Surfaces().empty()) << f.call << " " << f.nth;
            }
            EXPECT_EQ(kCountingAlloc_Blocks(counting), baseline) << f.call << " " << f.nth;
        }
        // After eight failed frames the same tool must still complete a normal one.
        auto frame = tool.rig.Run(&in);
        EXPECT_EQ(frame->status, kOK);
    }
    // The tool and its frames ended with the block above, so nothing may remain. The allocator
    // itself goes last because they were using it.
    EXPECT_EQ(kCountingAlloc_Blocks(counting), 0);
    kObject_Destroy(counting);
}
}
