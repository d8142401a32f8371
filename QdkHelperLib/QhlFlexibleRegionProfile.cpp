// Carries flexible regions (circle, ellipse or rectangle) over profile data through a tool's life:
// declaring parameters, fitting defaults, showing and hiding them, reading them at start, building
// regions per frame and drawing them. Describe, NewToolConfig, UpdateConfigInstanced and Start
// each rebuild the customisation record from the callback, so a callback that answers differently
// between calls breaks the parameter lookup. Start fills the run record with unanchored shapes;
// Process and AddGraphic read that record and anchor each shape afresh for the frame. Release
// drops the built regions and empties the record. Failures are thrown as Qo exceptions under the
// entry point's name.
#define QO_SOURCE_PATH "QdkHelperLib/QhlFlexibleRegionProfile"

#include <QdkHelperLib/QhlFlexibleRegionProfile.h>
#include <QdkHelperLib/QhlFlexibleRegionCommon.h>
#include <QdkHelperLib/QhlFlexibleRegionRecord.h>
#include <QdkHelperLib/QhlParametersUtils.h>
#include <QdkHelperLib/QhlQvlRelatedUtils.h>
#include <QdkHelperLib/QhlStatsUtils.h>
#include <QdkVisionLib/Common/MaskProfile.h>

#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qo/QoException.h>
#include <Qdk/QdkGraphic.h>
#include <kApi/kArray1.h>
#include <kApi/kString.h>

#include <algorithm>
#include <cstdint>

/* ---- run record ------------------------------------------------------------------------------ */

QHL_FLEXIBLE_REGION_RUN_RECORD_DEFINITIONS(QhlFlexibleRegionProfileInOut, QhlFlexibleRegionParamInfo);

/* ---- entry points ---------------------------------------------------------------------------- */

namespace
{
/* Throws for a failing status under the entry point's name. */
#define FlexTest(FUNCTION, EXPR)                                                                \
    do                                                                                          \
    {                                                                                           \
        kStatus flexStatus_ = (EXPR);                                                           \
        if (flexStatus_ != kOK) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, flexStatus_, FUNCTION); \
    } while (0)

// __LINE__ expands where the macro is used, so the exception carries the line of the failing
// check.
#define FlexThrow(FUNCTION, STATUS) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, (STATUS), FUNCTION)

typedef QhlFlexibleRegionCustomizedParams Params;

// A null callback leaves the record at its constructor defaults.
void Customize(Params& params, void (*callback)(QhlFlexibleRegionCustomizedParams*))
{
    if (callback) callback(&params);
    // Must follow the callback, which may set singleRegion: maxRegionCount then becomes 1 whatever
    // the callback chose, and the loops over the regions run once.
    QhlAlignOneRegionVariables(&params);
}

// x, z, width, height: spans -2 to 2 on both axes, centred on the origin.
const QdkProfileRegion64f declaredRegion = {-2.0, -2.0, 4.0, 4.0};
// Taken by the configuration update in place of a circle or ellipse that cannot be read; at 10
// wide it also bounds the inner size there.
const QdkProfileRegion64f missingRegion = {-5.0, -5.0, 10.0, 10.0};
// Keeps a pointer to declaredRegion, which therefore has to live as long as this constant. The
// last member is false because a profile region has no angle to turn by.
const xqhl::FlexibleRegionShapeKind profileRegion = {QDK_PARAM_TYPE_PROFILE_REGION, &declaredRegion, false};

// Turns a parameter without a profile region into an exception, so callers may use the result
// unchecked.
const QdkProfileRegion64f& ProfileRegionOf(const char* fn, QdkParam param)
{
    const QdkProfileRegion64f* region = QdkParam_AsProfileRegion(param);
    if (!region) FlexThrow(fn, kERROR_PARAMETER);
    return *region;
}
}

void QhlFlexibleRegionProfileHelper_Describe(void* toolInfo, void (*callback)(QhlFlexibleRegionCustomizedParams*))
{
    const xqhl::FlexibleRegionCall call = {QO_SOURCE_PATH, __func__};
    Params params;
    Customize(params, callback);

    xqhl::FlexibleRegionDeclareCount(call, toolInfo, params);

    // Circle, ellipse and rectangle. Polygon (2) and the surface types (4 and 5) are not offered,
    // and Start throws on them.
    static const k32s types[] = {0, 1, 3};
    // Declares the maximum number of regions, not the configured count, since the count can change
    // later; with indexBase 1 and a maximum of 3 the region numbers are 1, 2 and 3.
    for (int r = params.indexBase; r < params.indexBase + params.maxRegionCount; ++r)
    {
        xqhl::FlexibleRegionDeclareType(call, toolInfo, params, r, types, sizeof(types) / sizeof(types[0]));
        xqhl::FlexibleRegionDeclareSectors(call, toolInfo, params, profileRegion, r);
        xqhl::FlexibleRegionDeclareRectangle(call, toolInfo, params, profileRegion, r);
        xqhl::FlexibleRegionDeclareCustoms(call, toolInfo, params, r);
    }
}

void QhlFlexibleRegionProfileHelper_NewToolConfig(void* tool, void* config, void (*callback)(QhlFlexibleRegionCustomizedParams*))
{
    const char* fn = __func__;
    const xqhl::FlexibleRegionCall call = {QO_SOURCE_PATH, fn};
    Params params;
    Customize(params, callback);

    QdkDataInfo source = QdkSensorInfo_DataSource(QdkTool_SensorInfo(tool), 0);
    // Without a data source there is no range to fit; the declared defaults stay.
    if (!source) FlexThrow(fn, kERROR_PARAMETER);
    QdkParams list = QdkToolCfg_Parameters(config);

    QdkProfileRegion64f region;
    // One fitted region serves every shape of every region, so changing a region's type in a new
    // configuration keeps its place and size.
    QhlDefaultProfileRegionInit(source, &region, 0, 0, 0, 0);

    for (int r = params.indexBase; r < params.indexBase + params.maxRegionCount; ++r)
    {
        FlexTest(fn, QdkParam_SetProfileRegion(xqhl::FlexibleRegionFind(call, list, params, params.annularRegion, r), &region));
        FlexTest(fn, QdkParam_SetProfileRegion(xqhl::FlexibleRegionFind(call, list, params, params.ellipseRegion, r), &region));
        FlexTest(fn, QdkParam_SetProfileRegion(xqhl::FlexibleRegionFindRectangle(call, list, params, r), &region));
    }
}

// Visits all declared regions, including those beyond the configured count, because these have to
// be hidden again after the count is lowered.
void QhlFlexibleRegionProfileHelper_UpdateConfigInstanced(void* tool, void* config,
                                                          void (*callback)(QhlFlexibleRegionCustomizedParams*), int hideAll)
{
    (void)tool;
    const char* fn = __func__;
    const xqhl::FlexibleRegionCall call = {QO_SOURCE_PATH, fn};
    Params params;
    Customize(params, callback);

    QdkParams list = QdkToolCfg_Parameters(config);
    const xqhl::FlexibleRegionUsage usage = xqhl::FlexibleRegionUpdateCount(call, list, params, hideAll);

    for (int r = params.indexBase; r < params.indexBase + params.maxRegionCount; ++r)
    {
        // Widened to 64 bits so that adding the count to indexBase cannot overflow. With indexBase
        // 1 and a count of 2, regions 1 and 2 are active and 3 is not.
        bool active = (int64_t)r < (int64_t)params.indexBase + usage.count;
        // Shape parameters also depend on hideAll and the Use flag, while the extra parameters
        // below follow the count alone.
        bool shown = active && hideAll == 0 && usage.use;

        const k32s type = xqhl::FlexibleRegionUpdateSectors(call, list, params, r, shown, missingRegion);

        // The sector update handles the circle and ellipse but not the rectangle, which is
        // switched here from the type it returned.
        FlexTest(fn, QdkParam_SetUsed(xqhl::FlexibleRegionFindRectangle(call, list, params, r), shown && type == 3));

        xqhl::FlexibleRegionUpdateCustoms(call, list, params, r, active);
    }
}

void QhlFlexibleRegionProfileHelper_Start(void* tool, QhlFlexibleRegionProfileInOut* io,
                                          void (*callback)(QhlFlexibleRegionCustomizedParams*))
{
    const char* fn = __func__;
    const xqhl::FlexibleRegionCall call = {QO_SOURCE_PATH, fn};
    if (!io) FlexThrow(fn, kERROR_PARAMETER);

    Params params;
    Customize(params, callback);

    QdkParams list = QdkToolCfg_Parameters(QdkTool_Config(tool));
    // A count beyond what was declared (an older configuration, a changed maximum) reads only
    // the declared regions.
    const xqhl::FlexibleRegionUsage usage = xqhl::FlexibleRegionStartRecord(call, tool, list, params, *io);
    // Reused for all regions, so shapes other than the one named by type may hold values from an
    // earlier region; readers must go by type.
    QhlFlexibleRegionParamInfo record;

    for (int r = params.indexBase; r < params.indexBase + usage.count; ++r)
    {
        // Region numbers start at indexBase but record items at 0: with indexBase 1, region 3 is
        // item 2.
        kSize i = (kSize)(r - params.indexBase);
        record.type = QdkParam_AsInt(xqhl::FlexibleRegionFind(call, list, params, params.regionType, r));

        if (!usage.use)
        {
            // A switched-off region becomes a rectangle with extreme values, whatever its
            // configured type. Process recognises this marker by exact comparison, so both places
            // must change together.
            record.type = 3;
            record.rectangle = {-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX, 0.0};
        }
        else
        {
            switch (record.type)
            {
            case 0:
            {
                const QdkProfileRegion64f& region =
                    ProfileRegionOf(fn, xqhl::FlexibleRegionFind(call, list, params, params.annularRegion, r));
                Qvl::AnnularSector2d<double>& sector = record.annularSector;
                // Supplies the inner radius and the sector angles; the outer radius and centre
                // come from the region below.
                xqhl::FlexibleRegionReadSector(call, list, params, r, sector);
                // The region is a bounding box given by its corner: x = -2 and width = 4 give
                // radius 2 and centre 0. The sector's Y axis carries the profile's z.
                sector.outerRadius = region.width / 2;
                sector.centerX = region.x + region.width / 2;
                sector.centerY = region.z + region.height / 2;
                break;
            }
            case 1:
            {
                const QdkProfileRegion64f& region =
                    ProfileRegionOf(fn, xqhl::FlexibleRegionFind(call, list, params, params.ellipseRegion, r));
                Qvl::EllipticalSector2d<double>& sector = record.ellipticalSector;
                xqhl::FlexibleRegionReadSector(call, list, params, r, sector);
                // Unlike the circle's radius, the ellipse keeps full lengths: a region 4 wide and
                // 2 high gives 4 and 2, not 2 and 1.
                sector.outerLengthY = region.height;
                sector.outerLengthX = region.width;
                sector.rotation = 0.0;
                sector.centerX = region.x + region.width / 2;
                sector.centerY = region.z + region.height / 2;
                break;
            }
            case 3:
            {
                const QdkProfileRegion64f& region = ProfileRegionOf(fn, xqhl::FlexibleRegionFindRectangle(call, list, params, r));
                // Stored by corner and size, with z in the second place and no turn.
                record.rectangle = {region.x, region.z, region.width, region.height, 0.0};
                break;
            }
            default:
                FlexThrow(fn, kERROR_PARAMETER);
            }
        }

        // Appended in region order, so the record's position equals i, the item under which the
        // extra values are stored next.
        io->AddGeneralParam(record);
        xqhl::FlexibleRegionReadCustoms(call, list, params, r, i, io->specificParams);
    }
}

void QhlFlexibleRegionProfileHelper_Release(void* tool, QhlFlexibleRegionProfileInOut& io)
{
    (void)tool;
    // Gives up only this reference; a holder of another shared pointer to the composed region
    // keeps it alive.
    io.roi.reset();
    io.Clear();
}

/* ---- per frame -------------------------------------------------------------------------------- */

namespace
{
/* The frame's anchor in the profile's X-Z plane: the y field carries z, and nothing turns. */
Qvl::Anchor ProfilePlaneAnchor(void* input)
{
    Qvl::Anchor anchor = {-DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX};
    QhlSetQvlAnchor(input, &anchor);
    // Swaps y and z so that the planar anchoring works on X-Z: an anchor at x 3, y 0, z 7 becomes
    // 3, 7, 0. The angle is forced to 0.
    return {anchor.x, anchor.z, anchor.y, 0.0};
}
}

// Needs the record that Start filled. Each call builds a new composed region for the current
// frame's size, scale, offset and anchor, replacing the previous one in io.roi.
void QhlFlexibleRegionProfileHelper_Process(void* tool, void* input, QhlFlexibleRegionProfileInOut& io, int applyRoi,
                                            int dataId)
{
    const char* fn = __func__;

    QdkInputItem item = QdkToolInput_Find(input, dataId);
    if (!item) FlexThrow(fn, kERROR_PARAMETER);
    QdkDataType dataType = QdkDataInfo_Type(QdkInputItem_Info(item));
    if (dataType != QDK_DATA_TYPE_UNIFORM_PROFILE && dataType != QDK_DATA_TYPE_RAW_PROFILE) FlexThrow(fn, kERROR_PARAMETER);
    // Selects the point-count accessor and the whole-frame rectangle, and is handed to each region
    // built below.
    const int uniform = dataType == QDK_DATA_TYPE_UNIFORM_PROFILE ? 1 : 0;

    kObject message = kNULL;
    FlexTest(fn, QdkToolInput_InputDataAt(input, 0, dataId, &message));

    // Shares the message's arrays; nothing is copied per frame.
    Qvl::Profile profile;
    QhlGetQvlProfileFromMsg(tool, message, &profile, 0, kNULL);

    const Qvl::Anchor anchor = ProfilePlaneAnchor(input);
    const unsigned int frameWidth =
        (unsigned int)(uniform ? QdkProfileInput_Count(item) : QdkRawProfileInput_Count(item));
    void* allocator = QdkTool_MessageAlloc(tool);

    // Installed before the loop: after a failure it holds the regions built so far.
    std::shared_ptr<Qvl::ComposedRoiProfile> composed = std::make_shared<Qvl::ComposedRoiProfile>(uniform, allocator);
    io.roi = composed;

    const unsigned int recordCount = io.GetRegionCount();
    for (unsigned int i = 0; i < recordCount; ++i)
    {
        const QhlFlexibleRegionParamInfo& record = io.GetGeneralParam(i);
        std::shared_ptr<Qvl::RoiProfile> region;

        // The type numbers stored by Start are matched against the library's shape constants here,
        // so the two numberings have to agree.
        switch (record.type)
        {
        case Qvl::ShapeCircle:
        {
            Qvl::AnnularSector2d<double> sector;
            Qvl::AnchorAnnularSector(anchor, record.annularSector, &sector);
            region = std::make_shared<Qvl::CircleRoiProfile>(sector, frameWidth, profile.scale, profile.offset, uniform,
                                                             allocator);
            break;
        }
        case Qvl::ShapeEllipse:
        {
            Qvl::EllipticalSector2d<double> sector;
            Qvl::AnchorEllipticalSector(anchor, record.ellipticalSector, &sector);
            region = std::make_shared<Qvl::EllipseRoiProfile>(sector, frameWidth, profile.scale, profile.offset, uniform,
                                                              allocator);
            break;
        }
        // Both kinds are accepted because the type written back below may be either one when the
        // next frame arrives.
        case Qvl::ShapeRotatedRectangle:
        case Qvl::ShapeRectangle:
        {
            const Qvl::Region2d<double>& stored = record.rectangle;
            Qvl::Region2d<double> rectangle;
            // The marker of a switched-off single region stands for the whole profile, unanchored.
            if (xqhl::FlexibleRegionIsWholeData(stored, recordCount))
            {
                // For uniform data the limits follow from the scaling: with offset 0 and a z scale
                // of 0.01, heights run from -327.68 over 655.35 to 327.67.
                if (uniform)
                {
                    // Every 16-bit height of every point.
                    rectangle = {profile.offset.x, profile.offset.y - 32768 * profile.scale.y, frameWidth * profile.scale.x,
                                 65535 * profile.scale.y, 0.0};
                }
                else
                {
                    // Starting at half the negative maximum keeps the far edge finite and covers
                    // both signs, from -DBL_MAX / 2 to DBL_MAX / 2. The marker's own corner plus
                    // its width would end at 0.
                    rectangle = {-DBL_MAX / 2, -DBL_MAX / 2, DBL_MAX, DBL_MAX, 0.0};
                }
            }
            else
            {
                rectangle = {-DBL_MAX, -DBL_MAX, 0.0, 0.0, 0.0};
                Qvl::AnchorRectangle(anchor, stored, &rectangle);
            }
            std::shared_ptr<Qvl::RectangleRoiProfile> built = std::make_shared<Qvl::RectangleRoiProfile>(
                rectangle, frameWidth, profile.scale, profile.offset, uniform, allocator);
            region = built;

            // Only the type is updated. The stored rectangle stays unanchored, so anchors do not
            // add up from frame to frame and the whole-frame marker is still recognised next time.
            QhlFlexibleRegionParamInfo copy = record;
            copy.type = built->GetShapeType();
            io.SetGeneralParam(i, copy);
            break;
        }
        default:
            FlexThrow(fn, kERROR_PARAMETER);
        }

        // Each region in turn is applied to the same profile object; without applyRoi the regions
        // are only built and collected.
        if (applyRoi) region->ApplyRoi(profile);
        composed->Add(region);
    }
}
/* ---- graphics ---------------------------------------------------------------------------------- */

namespace
{
xqhl::FlexibleRegionDrawing ProfileDrawing(kAlloc allocator)
{
    // Selects the X-Z plane. The entry names are spelled out because the shared drawing code
    // raises the failures, and __func__ would name this helper instead.
    return {true, allocator, QO_SOURCE_PATH, "QhlFlexibleRegionProfileHelper_CreateEllipseArc",
            "QhlFlexibleRegionProfileHelper_CreateEllipseSectorEdgeLine", "QhlFlexibleRegionProfileHelper_AddGraphic"};
}
}

kArrayList QhlFlexibleRegionProfileHelper_CreateEllipseArc(kPoint3d64f centre, k64f a, k64f b, k64f startAngle,
                                                           k64f angleRange, k64f rotation, k64f step, kAlloc allocator)
{
    return xqhl::FlexibleRegionEllipseArc(ProfileDrawing(allocator), centre, a, b, startAngle, angleRange, rotation, step);
}

kArrayList QhlFlexibleRegionProfileHelper_CreateEllipseSectorEdgeLine(kPoint3d64f centre, k64f innerA, k64f innerB,
                                                                      k64f outerA, k64f outerB, k64f rotation,
                                                                      k64f angle, kAlloc allocator)
{
    return xqhl::FlexibleRegionEllipseEdge(ProfileDrawing(allocator), centre, innerA, innerB, outerA, outerB, rotation,
                                           angle);
}

// A null graphic argument means no drawing is wanted. A null *graphic is created first; an
// existing one is drawn into, so several callers can share it.
void QhlFlexibleRegionProfileHelper_AddGraphic(void* tool, void* input, const QhlFlexibleRegionProfileInOut& io,
                                               void** graphic)
{
    if (!graphic) return;

    const xqhl::FlexibleRegionDrawing drawing = ProfileDrawing(QdkTool_MessageAlloc(tool));
    xqhl::FlexibleRegionEnsureGraphic(drawing, tool, graphic);

    const Qvl::Anchor anchor = ProfilePlaneAnchor(input);
    for (unsigned int i = 0; i < io.GetRegionCount(); ++i)
    {
        const QhlFlexibleRegionParamInfo& record = io.GetGeneralParam(i);
        // The record holds unanchored shapes, so the frame's anchor is passed along. Rectangles
        // draw nothing here, and depth 0 puts the outlines at y = 0 before anchoring.
        xqhl::FlexibleRegionDrawRegion(drawing, tool, *graphic, anchor, record.type, record.annularSector,
                                       record.ellipticalSector, 0.0);
    }
}
