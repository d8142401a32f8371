// Turns a surface tool's configured regions into a composed region of interest, rebuilt for each
// frame. Describe declares the parameters, NewToolConfig fits their defaults to the sensor and
// UpdateConfigInstanced shows or hides them. Start then reads them into one record per region, and
// Process anchors those records and builds the region objects from them. The run record carries
// the state from Start to Process, RegionMask, AddGraphic and Release, so Start must have filled
// it before the others find any regions. Parameters are found again by keys formed from the
// customisation record, so the callback has to give the same names and index base in each entry
// point.
#define QO_SOURCE_PATH "QdkHelperLib/QhlFlexibleRegionUniformSurface"

#include <QdkHelperLib/QhlFlexibleRegionUniformSurface.h>
#include <QdkHelperLib/QhlFlexibleRegionCommon.h>
#include <QdkHelperLib/QhlFlexibleRegionRecord.h>
#include <QdkHelperLib/QhlParametersUtils.h>
#include <QdkHelperLib/QhlQvlRelatedUtils.h>
#include <QdkHelperLib/QhlStatsUtils.h>
#include <QdkVisionLib/Filter/Filter.h>
#include <QdkVisionLib/Geometry/Geometry.h>

#include <Qdk/QdkGraphic.h>
#include <Qdk/QdkTool.h>
#include <Qdk/QdkToolCfg.h>
#include <Qdk/QdkToolInfo.h>
#include <Qdk/QdkToolInput.h>
#include <Qv/QvSurfaceMsg.h>
#include <Qo/QoException.h>
#include <kApi/kArray1.h>
#include <kApi/kArray2.h>
#include <kApi/kString.h>

#include <algorithm>
#include <cstdint>

// Sets the defaults that a callback may then change. Each pair is a key name and a display label;
// the name goes into the parameter keys, so it must be the same when declaring and when looking
// up.
QhlFlexibleRegionUniformSurfaceCustomizedParams::QhlFlexibleRegionUniformSurfaceCustomizedParams()
    : QhlFlexibleRegionCustomizedParams(),
      enableZAngle(1),
      maskSource{"MaskSource", "Mask Source"},
      highIntensityThreshold{"HighIntensityThreshold", "High Threshold"},
      lowIntensityThreshold{"LowIntensityThreshold", "Low Threshold"}
{
}

// Makes singleRegion win over whatever maxRegionCount holds, so the loops over the possible
// regions run once. A null record is left alone.
void QhlAlignOneRegionVariables(QhlFlexibleRegionUniformSurfaceCustomizedParams* params)
{
    if (params && params->singleRegion) params->maxRegionCount = 1;
}

/* ---- run record ------------------------------------------------------------------------------ */

QHL_FLEXIBLE_REGION_RUN_RECORD_DEFINITIONS(QhlFlexibleRegionUniformSurfaceInOut, QhlFlexibleRegionUniformSurfaceParamInfo);

// Shifts the record's height bounds by the anchor's z offset into the anchored pair. The
// configured pair is never overwritten, so calling this again on every frame does not add up
// offsets: bounds 1 and 5 with dz 2 give 3 and 7 each time.
void QhlFlexibleRegionUniformSurfaceInOut::UpdateZRangeWithAnchor(unsigned int i, double dz)
{
    if (i >= regions.size()) QoThrow(kERROR_PARAMETER);
    QhlFlexibleRegionUniformSurfaceParamInfo& record = regions[i];
    const double null = Qvl::GetNull<double>();
    // One missing value is enough to skip the shift, because adding an offset to the null marker
    // would turn it into an ordinary-looking number.
    if (record.zMin != null && record.zMax != null && dz != null)
    {
        record.anchoredZMin = record.zMin + dz;
        record.anchoredZMax = record.zMax + dz;
    }
    else
    {
        // The bounds are still copied, null markers included, so that no anchored values from an
        // earlier frame remain.
        record.anchoredZMin = record.zMin;
        record.anchoredZMax = record.zMax;
    }
}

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

// Throws without a test, under the entry point's name; like FlexTest it needs the name passed in,
// because helpers and entry points share one source path.
#define FlexThrow(FUNCTION, STATUS) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, (STATUS), FUNCTION)

typedef QhlFlexibleRegionUniformSurfaceCustomizedParams Params;
typedef QhlFlexibleRegionUniformSurfaceParamInfo Record;

// The order matters: the callback may set singleRegion, and the alignment afterwards turns that
// into a maximum of one. A null callback leaves the constructor's defaults.
void Customize(Params& params, void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*))
{
    if (callback) callback(&params);
    QhlAlignOneRegionVariables(&params);
}

// Starts at -2 and extends 4 on each axis, so it covers -2 to 2 about the origin. It is the
// declared default until NewToolConfig fits one to the sensor.
const QdkRegion3d64f declaredRegion = {-2.0, -2.0, -2.0, 4.0, 4.0, 4.0, 0.0};
// Covers -5 to 5 on each axis; UpdateConfigInstanced hands it to the shared sector update.
const QdkRegion3d64f missingRegion = {-5.0, -5.0, -5.0, 10.0, 10.0, 10.0, 0.0};

/* Circles, ellipses and rectangles turn about z when the record allows it. */
xqhl::FlexibleRegionShapeKind SurfaceRegion(const Params& params)
{
    // The kind holds a pointer to declaredRegion, which has static storage and so outlives every
    // caller.
    return {QDK_PARAM_TYPE_SURFACE_REGION, &declaredRegion, params.enableZAngle != 0};
}

// Start reads the result as a lower corner (x, y, z) with the extents width, height and depth, and
// takes centres and height bounds from that.
Qvl::Region3d<double> RegionOf(QdkParam param)
{
    Qvl::Region3d<double> region;
    QhlRegionToQvlRegion(QdkParam_AsSurfaceRegion(param), &region);
    return region;
}

// Marks a value that is not there: an anchor component before the input fills it, or the height
// bounds of a region that has none.
const double nullValue = -DBL_MAX;
}

// Declares parameters for the maximum number of regions and not for the configured count, since
// the count can change later while the declarations stay. The other entry points rely on every
// index up to that maximum being present.
void QhlFlexibleRegionUniformSurfaceHelper_Describe(void* toolInfo,
                                                    void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*))
{
    // Kept in a variable so that failures here and in the shared helpers, which get it through
    // `call`, are reported under this entry point.
    const char* fn = __func__;
    const xqhl::FlexibleRegionCall call = {QO_SOURCE_PATH, fn};
    Params params;
    Customize(params, callback);

    xqhl::FlexibleRegionDeclareCount(call, toolInfo, params);

    // The configured shapes in the numbering Start reads: 0 circle, 1 ellipse, 2 polygon, 3
    // rectangle, 4 surface mask, 5 intensity window.
    static const k32s types[] = {0, 1, 2, 3, 4, 5};
    const xqhl::FlexibleRegionShapeKind kind = SurfaceRegion(params);
    char name[xqhl::NameCapacity];
    char label[xqhl::NameCapacity];
    QdkParamInfo info = kNULL;

    // Region numbers in the keys start at indexBase: with base 1 and a maximum of 3, r takes 1, 2
    // and 3.
    for (int r = params.indexBase; r < params.indexBase + params.maxRegionCount; ++r)
    {
        // 1: the shape type; 2 to 8: the circle, the ellipse and the sector of either.
        xqhl::FlexibleRegionDeclareType(call, toolInfo, params, r, types, sizeof(types) / sizeof(types[0]));
        xqhl::FlexibleRegionDeclareSectors(call, toolInfo, params, kind, r);

        // 9, 10: the polygon.
        xqhl::FlexibleRegionDeclareBoundedInt(call, toolInfo, params, params.verticesCount, r, 4, 3, 128);
        FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, params.pointSetRegion, r, name));
        FlexTest(fn, xqhl::FlexibleRegionShapeLabel(params, params.pointSetRegion, r, label));
        info = xqhl::FlexibleRegionAddParam(call, toolInfo, QDK_PARAM_TYPE_POINT_SET_REGION, name, label, kNULL);
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));

        // 11: the rectangle.
        xqhl::FlexibleRegionDeclareRectangle(call, toolInfo, params, kind, r);

        // 12: the mask surface, an input.
        FlexTest(fn, xqhl::FlexibleRegionIndexedName(params, params.maskSource, r, name));
        // Only the key name carries the region number; the label is the same for every region.
        // Printing through "%s" keeps a percent sign in a customised label from being taken as a
        // format.
        FlexTest(fn, kStrPrintf(label, xqhl::NameCapacity, "%s", params.maskSource.label.c_str()));
        info = kNULL;
        // Each region gets a mask input whatever its type, added in region order. Process depends
        // on this when it computes the input's position from the region index.
        FlexTest(fn, QdkToolInfo_AddInput(toolInfo, QDK_DATA_TYPE_UNIFORM_SURFACE, name, label, &info));
        FlexTest(fn, QdkParamInfo_SetConfigOptional(info, kTRUE));

        // 13, 14: the intensity window.
        xqhl::FlexibleRegionDeclareBoundedInt(call, toolInfo, params, params.highIntensityThreshold, r, 255, 0, 255);
        // The defaults, 255 for high and 0 for low, span the full range of a byte.
        xqhl::FlexibleRegionDeclareBoundedInt(call, toolInfo, params, params.lowIntensityThreshold, r, 0, 0, 255);

        xqhl::FlexibleRegionDeclareCustoms(call, toolInfo, params, r);
    }
}

// Uses one sensor-fitted region for the circle, the ellipse and the rectangle of every possible
// region, so that switching the type later shows a shape that already suits the sensor.
void QhlFlexibleRegionUniformSurfaceHelper_NewToolConfig(void* tool, void* config,
                                                         void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*))
{
    const char* fn = __func__;
    const xqhl::FlexibleRegionCall call = {QO_SOURCE_PATH, fn};
    Params params;
    Customize(params, callback);

    QdkDataInfo source = QdkSensorInfo_DataSource(QdkTool_SensorInfo(tool), 0);
    // Without a data source there is no range to fit; the declared defaults stay.
    if (!source) FlexThrow(fn, kERROR_PARAMETER);
    QdkParams list = QdkToolCfg_Parameters(config);

    QdkRegion3d64f region;
    QhlDefaultRegionInit(source, &region, 0, 0, 0, 0);

    for (int r = params.indexBase; r < params.indexBase + params.maxRegionCount; ++r)
    {
        FlexTest(fn, QdkParam_SetSurfaceRegion(xqhl::FlexibleRegionFind(call, list, params, params.annularRegion, r), &region));
        FlexTest(fn, QdkParam_SetSurfaceRegion(xqhl::FlexibleRegionFind(call, list, params, params.ellipseRegion, r), &region));

        QdkParam polygon = xqhl::FlexibleRegionFind(call, list, params, params.pointSetRegion, r);
        // UpdateConfigInstanced sets the same mode, projection, point size and constant z again,
        // so a change to these values has to be made in both places.
        FlexTest(fn, QdkParamPointSetRegion_SetMode(polygon, 3));
        FlexTest(fn, QdkParamPointSetRegion_SetProjection(polygon, 1));
        FlexTest(fn, QdkParamPointSetRegion_SetPointSize(polygon, 5));
        FlexTest(fn, QdkParamPointSetRegion_SetConstantZ(polygon, 0.0));
        // The count comes first so that points 0 to 3 exist when they are set. Four also matches
        // the declared default of the vertex count.
        FlexTest(fn, QdkParamPointSetRegion_SetPointCount(polygon, 4));
        FlexTest(fn, QdkParamPointSetRegion_SetPointAt(polygon, 0, kPoint3d64f{-region.x, -region.y, 0.0}));
        FlexTest(fn, QdkParamPointSetRegion_SetPointAt(polygon, 1, kPoint3d64f{region.x, -region.y, 0.0}));
        FlexTest(fn, QdkParamPointSetRegion_SetPointAt(polygon, 2, kPoint3d64f{region.x, region.y, 0.0}));
        FlexTest(fn, QdkParamPointSetRegion_SetPointAt(polygon, 3, kPoint3d64f{-region.x, region.y, 0.0}));

        FlexTest(fn, QdkParam_SetSurfaceRegion(xqhl::FlexibleRegionFindRectangle(call, list, params, r), &region));
    }
}

// Runs over every declared region, not just the configured ones, so that regions beyond the
// current count are marked unused when the count goes down.
void QhlFlexibleRegionUniformSurfaceHelper_UpdateConfigInstanced(void* tool, void* config,
                                                                 void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*),
                                                                 int hideAll)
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
        // Widened to 64 bits so that a large base plus count cannot overflow. With base 1 and
        // count 2, regions 1 and 2 are active and region 3 is not.
        bool active = (int64_t)r < (int64_t)params.indexBase + usage.count;
        // A shown region must be within the count, not hidden by the caller, and have the use of
        // regions switched on. Each shape parameter below adds its own type test.
        bool shown = active && hideAll == 0 && usage.use;

        // The shared step deals with the type and the sector parameters and returns the region's
        // type, which decides what is used below.
        const k32s type = xqhl::FlexibleRegionUpdateSectors(call, list, params, r, shown, missingRegion);

        QdkParam param = xqhl::FlexibleRegionFind(call, list, params, params.verticesCount, r);
        FlexTest(fn, QdkParam_SetUsed(param, shown && type == 2));
        k32s vertices = QdkParam_AsInt(param);

        // The point set follows the vertex count whatever the type; new points start at 0.
        QdkParam polygon = xqhl::FlexibleRegionFind(call, list, params, params.pointSetRegion, r);
        FlexTest(fn, QdkParam_SetUsed(polygon, shown && type == 2));
        // Read before the count is changed, as it is the only way to tell old points from new
        // ones. Going from 4 to 6 vertices zeroes points 4 and 5 and keeps the first four; going
        // down to 3 zeroes nothing.
        kSize previous = QdkParamPointSetRegion_PointCount(polygon);
        // A negative vertex count becomes 0, since converting it to the unsigned size directly
        // would ask for a huge number of points.
        kSize wanted = (kSize)std::max<k32s>(vertices, 0);
        FlexTest(fn, QdkParamPointSetRegion_SetMode(polygon, 3));
        FlexTest(fn, QdkParamPointSetRegion_SetProjection(polygon, 1));
        FlexTest(fn, QdkParamPointSetRegion_SetPointSize(polygon, 5));
        FlexTest(fn, QdkParamPointSetRegion_SetConstantZ(polygon, 0.0));
        FlexTest(fn, QdkParamPointSetRegion_SetPointCount(polygon, wanted));
        for (kSize k = previous; k < wanted; ++k)
        {
            FlexTest(fn, QdkParamPointSetRegion_SetPointAt(polygon, k, kPoint3d64f{0.0, 0.0, 0.0}));
        }

        FlexTest(fn, QdkParam_SetUsed(xqhl::FlexibleRegionFindRectangle(call, list, params, r), shown && type == 3));
        // Both mask types read the mask surface, but only the intensity type needs the two
        // thresholds.
        FlexTest(fn, QdkParam_SetUsed(xqhl::FlexibleRegionFind(call, list, params, params.maskSource, r), shown && (type == 4 || type == 5)));
        FlexTest(fn, QdkParam_SetUsed(xqhl::FlexibleRegionFind(call, list, params, params.lowIntensityThreshold, r), shown && type == 5));
        FlexTest(fn, QdkParam_SetUsed(xqhl::FlexibleRegionFind(call, list, params, params.highIntensityThreshold, r), shown && type == 5));

        // Custom parameters are given `active` and not `shown`, so hideAll and the use switch do
        // not reach them through this argument.
        xqhl::FlexibleRegionUpdateCustoms(call, list, params, r, active);
    }
}

// Converts each configured region into one record, so that record i belongs to region indexBase +
// i. On an unknown shape type it throws, and the records added before that stay in io.
void QhlFlexibleRegionUniformSurfaceHelper_Start(void* tool, QhlFlexibleRegionUniformSurfaceInOut* io,
                                                 void (*callback)(QhlFlexibleRegionUniformSurfaceCustomizedParams*))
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
    // One record is reused for every region: fields a type does not write keep what an
    // earlier region left there.
    Record record;

    for (int r = params.indexBase; r < params.indexBase + usage.count; ++r)
    {
        kSize i = (kSize)(r - params.indexBase);
        record.type = QdkParam_AsInt(xqhl::FlexibleRegionFind(call, list, params, params.regionType, r));

        if (!usage.use)
        {
            // Marker for regions switched off: a rectangle with an extreme corner and extreme
            // sizes, which Process recognises and replaces by the whole frame. The configured type
            // is overridden, and there are no height bounds.
            record.type = 3;
            record.rectangle = {-DBL_MAX, -DBL_MAX, DBL_MAX, DBL_MAX, 0.0};
            record.zMin = record.zMax = nullValue;
        }
        else
        {
            switch (record.type)
            {
            case 0:
            {
                Qvl::Region3d<double> region = RegionOf(xqhl::FlexibleRegionFind(call, list, params, params.annularRegion, r));
                Qvl::AnnularSector2d<double>& sector = record.annularSector;
                // Must run before the start angle is adjusted below, because the region's turn is
                // added to the angle read here: a start of 30 with a turn of 45 gives 75.
                xqhl::FlexibleRegionReadSector(call, list, params, r, sector);
                // The region's width is taken as the diameter; its height serves only to place the
                // centre.
                sector.outerRadius = region.width / 2;
                // The circle has no rotation of its own: the region's turn moves its start.
                sector.startAngle += region.zAngle;
                // Converts from corner to centre: x = -5 with width 10 gives centre 0.
                sector.centerX = region.x + region.width / 2;
                sector.centerY = region.y + region.height / 2;
                record.zMin = region.z;
                record.zMax = region.z + region.depth;
                break;
            }
            case 1:
            {
                Qvl::Region3d<double> region = RegionOf(xqhl::FlexibleRegionFind(call, list, params, params.ellipseRegion, r));
                Qvl::EllipticalSector2d<double>& sector = record.ellipticalSector;
                xqhl::FlexibleRegionReadSector(call, list, params, r, sector);
                // The ellipse takes the full extents, whereas the circle above takes half the
                // width as its radius.
                sector.outerLengthY = region.height;
                sector.outerLengthX = region.width;
                // An ellipse has a rotation of its own, so the turn is stored there and the start
                // angle stays relative to the ellipse's axes.
                sector.rotation = region.zAngle;
                sector.centerX = region.x + region.width / 2;
                sector.centerY = region.y + region.height / 2;
                record.zMin = region.z;
                record.zMax = region.z + region.depth;
                break;
            }
            case 2:
            {
                k32s vertices = QdkParam_AsInt(xqhl::FlexibleRegionFind(call, list, params, params.verticesCount, r));
                QdkParam pointSet = xqhl::FlexibleRegionFind(call, list, params, params.pointSetRegion, r);
                // Only the points the set holds: a configuration that skipped the update may
                // hold fewer than the vertex count.
                kSize n = std::min<kSize>((kSize)std::max<k32s>(vertices, 0), QdkParamPointSetRegion_PointCount(pointSet));
                // The record is reused, so without this the vertices of an earlier polygon region
                // would be kept in front of the new ones.
                record.polygon.clear();
                for (kSize k = 0; k < n; ++k)
                {
                    kPoint3d64f point = QdkParamPointSetRegion_PointAt(pointSet, k);
                    Qvl::Point2d<double> vertex;
                    vertex.x = point.x;
                    vertex.y = point.y;
                    record.polygon.push_back(vertex);
                }
                // Closes the outline by repeating the first vertex, so 4 configured points give 5
                // stored ones. An empty set stays empty, as it has no front to copy.
                if (!record.polygon.empty()) record.polygon.push_back(record.polygon.front());
                record.zMin = record.zMax = nullValue;
                break;
            }
            case 3:
            {
                Qvl::Region3d<double> region = RegionOf(xqhl::FlexibleRegionFindRectangle(call, list, params, r));
                Qvl::Rect3dTo2d(region, &record.rectangle);
                record.zMin = region.z;
                record.zMax = region.z + region.depth;
                break;
            }
            case 4:
                // A mask region has no geometry to read here; its surface arrives with each frame
                // and is fetched in Process.
                record.zMin = record.zMax = nullValue;
                break;
            case 5:
                record.zMin = record.zMax = nullValue;
                // Keeps the low byte, which leaves values in the declared range 0 to 255
                // unchanged.
                record.lowThreshold = (k8u)(QdkParam_AsInt(xqhl::FlexibleRegionFind(call, list, params, params.lowIntensityThreshold, r)) & 0xFF);
                record.highThreshold = (k8u)(QdkParam_AsInt(xqhl::FlexibleRegionFind(call, list, params, params.highIntensityThreshold, r)) & 0xFF);
                break;
            default:
                FlexThrow(fn, kERROR_PARAMETER);
            }
        }

        // Stores a copy, so the same record can be filled again for the next region.
        io->AddGeneralParam(record);
        xqhl::FlexibleRegionReadCustoms(call, list, params, r, i, io->specificParams);
    }
}

// Builds one region object per record for this frame. The configured geometry in the records is
// read but never moved: anchored shapes go into local variables, so each frame starts again from
// the configuration.
void QhlFlexibleRegionUniformSurfaceHelper_Process(void* tool, void* input, QhlFlexibleRegionUniformSurfaceInOut& io,
                                                   int thresholdByHeight, int dataId, unsigned int inputIndex)
{
    const char* fn = __func__;

    kObject message = kNULL;
    FlexTest(fn, QdkToolInput_InputDataAt(input, inputIndex, dataId, &message));
    if (!message) FlexThrow(fn, kERROR_PARAMETER);

    // Shares the message's arrays; nothing is copied per frame.
    Qvl::Surface surface;
    QhlGetQvlSurfaceFromMsg(tool, message, &surface, 0, kNULL);

    // Each component starts as null, so whatever the input does not supply remains marked as
    // missing.
    Qvl::Anchor anchor = {nullValue, nullValue, nullValue, nullValue};
    QhlSetQvlAnchor(input, &anchor);

    unsigned int frameWidth = (unsigned int)QvSurfaceMsg_Width(message);
    unsigned int frameHeight = (unsigned int)QvSurfaceMsg_Length(message);
    kPoint3d64f offset3 = QvSurfaceMsg_OffsetWithRef(message);
    kPoint3d64f scale3 = QvSurfaceMsg_Scale(message);
    kPoint64f offset = {offset3.x, offset3.y};
    kPoint64f scale = {scale3.x, scale3.y};
    void* allocator = QdkTool_MessageAlloc(tool);

    // Installed before the loop: after a failure it holds the regions built so far.
    std::shared_ptr<Qvl::ComposedROI> composed = std::make_shared<Qvl::ComposedROI>(allocator);
    io.roi = composed;

    unsigned int recordCount = io.GetRegionCount();
    for (unsigned int i = 0; i < recordCount; ++i)
    {
        // A reference into io's vector. It stays valid through the updates below because they
        // assign to existing elements and never add or remove any.
        const Record& record = io.GetGeneralParam(i);
        std::shared_ptr<Qvl::ROI> region;

        // On the first frame the types are the configured numbers Start stored, so the Shape
        // constants must agree with that numbering.
        switch (record.type)
        {
        case Qvl::ShapeCircle:
        {
            Qvl::AnnularSector2d<double> sector;
            Qvl::AnchorAnnularSector(anchor, record.annularSector, &sector);
            region = std::make_shared<Qvl::CircleROI>(sector, frameWidth, frameHeight, scale, offset, allocator);
            break;
        }
        case Qvl::ShapeEllipse:
        {
            Qvl::EllipticalSector2d<double> sector;
            Qvl::AnchorEllipticalSector(anchor, record.ellipticalSector, &sector);
            region = std::make_shared<Qvl::EllipseROI>(sector, frameWidth, frameHeight, scale, offset, allocator);
            break;
        }
        case Qvl::ShapePolygon:
        {
            std::vector<Qvl::Point2d<double>> vertices;
            Qvl::AnchorPolygon(anchor, record.polygon, &vertices);
            region = std::make_shared<Qvl::PolygonROI>(vertices, frameWidth, frameHeight, scale, offset, allocator);
            break;
        }
        case Qvl::ShapeRotatedRectangle:
        case Qvl::ShapeRectangle:
        {
            const Qvl::Region2d<double>& stored = record.rectangle;
            Qvl::Region2d<double> rectangle;
            // The marker of a switched-off single region stands for the whole frame, unanchored.
            if (xqhl::FlexibleRegionIsWholeData(stored, recordCount))
            {
                // The frame's extent in its own units: 1000 columns at a scale of 0.1 give a width
                // of 100, starting at the frame's offset.
                rectangle = {offset.x, offset.y, frameWidth * scale.x, frameHeight * scale.y, 0.0};
            }
            else
            {
                rectangle = {nullValue, nullValue, 0.0, 0.0, 0.0};
                Qvl::AnchorRectangle(anchor, stored, &rectangle);
            }
            std::shared_ptr<Qvl::RectangleROI> built =
                std::make_shared<Qvl::RectangleROI>(rectangle, frameWidth, frameHeight, scale, offset, allocator);
            region = built;

            // The built region decides which rectangle code applies, and the record takes it over.
            // On the next frame either code leads to this same case. The stored rectangle is left
            // as configured, so anchoring does not accumulate.
            Record copy = record;
            copy.type = built->GetShapeType();
            io.SetGeneralParam(i, copy);
            break;
        }
        case Qvl::ShapeSurfaceMask:
        case Qvl::ShapeIntensity:
        {
            kObject maskMessage = kNULL;
            // Mask inputs follow the inputCount other inputs, one per region: with inputCount 1,
            // region index 2 reads input 3. The position counts regions of every type, not just
            // those with masks.
            FlexTest(fn, QdkToolInput_InputDataAt(input, (kSize)((int64_t)io.inputCount + i), 0, &maskMessage));
            // No message: a surface without layers, which makes an empty region.
            Qvl::Surface maskSurface;
            if (maskMessage) QhlGetQvlSurfaceFromMsg(tool, maskMessage, &maskSurface, 0, kNULL);
            if (record.type == Qvl::ShapeSurfaceMask)
            {
                region = std::make_shared<Qvl::SurfaceROI>(maskSurface, frameWidth, frameHeight, scale, offset, allocator);
            }
            else
            {
                region = std::make_shared<Qvl::IntensityROI>(maskSurface, frameWidth, frameHeight, scale, offset,
                                                             record.lowThreshold, record.highThreshold, allocator);
            }
            break;
        }
        default:
            FlexThrow(fn, kERROR_PARAMETER);
        }

        // Done for every record, even without height thresholding, so the anchored bounds always
        // belong to the current frame.
        io.UpdateZRangeWithAnchor(i, anchor.z);
        if (thresholdByHeight)
        {
            const Record& updated = io.GetGeneralParam(i);
            Qvl::ThresholdHeight(surface, updated.anchoredZMin, updated.anchoredZMax, *region);
        }
        // Added last, so a region whose thresholding throws does not become part of the composed
        // region.
        composed->Add(region);
    }
}

// Returns the mask of the last composed region and the box it covers. Both outputs are reset
// first, so without a region the caller gets an empty box and a null mask and not its old values.
void QhlFlexibleRegionUniformSurfaceHelper_RegionMask(QhlFlexibleRegionUniformSurfaceInOut& io, Qvl::Rect2d<int>* box,
                                                      Qo::Object<void*>* mask)
{
    *box = Qvl::Rect2d<int>{0, 0, 0, 0};
    *mask = Qo::Object<void*>();
    if (!io.roi) return;

    // The composed mask of one member is that member's cells, set to 1, in the same box.
    if (io.roi->GetRoiCount() == 1)
    {
        const Qvl::Rect2d<int> own = io.roi->GetSubBoundingBox(0);
        const Qo::Object<void*>& cells = io.roi->GetSubMask(0);
        // The member's own mask is used only if it has an area, exists and holds one byte per
        // cell; otherwise the composed mask below is taken.
        if (own.width > 0 && own.height > 0 && !cells.IsNull() && kArray2_ItemSize(cells.Get()) == sizeof(k8u))
        {
            *box = own;
            *mask = cells;
            return;
        }
    }
    *box = io.roi->GetBoundingBox();
    *mask = io.roi->GetMask();
}

// Gives up only io's share of the composed region; another holder keeps it alive. The records
// stay, so Process can build the next frame's region without a new Start.
void QhlFlexibleRegionUniformSurfaceHelper_DropRegion(QhlFlexibleRegionUniformSurfaceInOut& io)
{
    io.roi.reset();
}

void QhlFlexibleRegionUniformSurfaceHelper_Release(void* tool, QhlFlexibleRegionUniformSurfaceInOut& io)
{
    (void)tool;
    // Has to be dropped here because Clear frees the records and value arrays but leaves the
    // region.
    io.roi.reset();
    io.Clear();
}

/* ---- graphics ---------------------------------------------------------------------------------- */

namespace
{
// Gives the shared drawing code this file's path and the names of its public functions. The names
// are written out as strings, so renaming one of those functions means changing it here too.
xqhl::FlexibleRegionDrawing SurfaceDrawing()
{
    return {false, kNULL, QO_SOURCE_PATH, "QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc",
            "QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseSectorEdgeLine",
            "QhlFlexibleRegionUniformSurfaceHelper_AddGraphic"};
}
}

// Takes no allocator, unlike the profile counterpart; the drawing description passes a null one to
// the shared routine.
kArrayList QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseArc(kPoint3d64f centre, k64f a, k64f b, k64f startAngle,
                                                                  k64f angleRange, k64f rotation, k64f step)
{
    return xqhl::FlexibleRegionEllipseArc(SurfaceDrawing(), centre, a, b, startAngle, angleRange, rotation, step);
}

kArrayList QhlFlexibleRegionUniformSurfaceHelper_CreateEllipseSectorEdgeLine(kPoint3d64f centre, k64f innerA, k64f innerB,
                                                                             k64f outerA, k64f outerB, k64f rotation,
                                                                             k64f angle)
{
    return xqhl::FlexibleRegionEllipseEdge(SurfaceDrawing(), centre, innerA, innerB, outerA, outerB, rotation, angle);
}

// Works out the anchor again from the input and refreshes the anchored height bounds itself, which
// is why io is not const. A null graphic pointer returns before anything is touched.
void QhlFlexibleRegionUniformSurfaceHelper_AddGraphic(void* tool, void* input, QhlFlexibleRegionUniformSurfaceInOut& io,
                                                      void** graphic)
{
    if (!graphic) return;

    const xqhl::FlexibleRegionDrawing drawing = SurfaceDrawing();
    xqhl::FlexibleRegionEnsureGraphic(drawing, tool, graphic);

    Qvl::Anchor anchor = {nullValue, nullValue, nullValue, nullValue};
    QhlSetQvlAnchor(input, &anchor);

    for (unsigned int i = 0; i < io.GetRegionCount(); ++i)
    {
        io.UpdateZRangeWithAnchor(i, anchor.z);
        const Record& record = io.GetGeneralParam(i);
        // Draws the flat outline halfway up the region's height range: anchored bounds of 3 and 7
        // put it at 5.
        const k64f z = (record.anchoredZMin + record.anchoredZMax) / 2;
        // Called for every record, but only the circle and ellipse sectors are passed on, so the
        // other shapes bring no geometry of their own to draw.
        xqhl::FlexibleRegionDrawRegion(drawing, tool, *graphic, anchor, record.type, record.annularSector,
                                       record.ellipticalSector, z);
    }
}
