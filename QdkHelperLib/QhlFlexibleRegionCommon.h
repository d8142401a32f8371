/* What the surface and profile flexible-region layers share: the customisation record and its
 * callback protocol, the extra-parameter entries, the parameter naming, the steps of declaring,
 * configuring and starting that do not depend on the region kind, and the drawing of sectors.
 *
 * The keys formed here are stored in users' configurations, so the callback must make the same
 * settings on every call. */
#ifndef QHL_FLEXIBLE_REGION_COMMON_H
#define QHL_FLEXIBLE_REGION_COMMON_H

#include <kApi/kApiDef.h>
#include <Qdk/QdkDef.h>
#include <Qo/QoObject.h>
#include <QdkVisionLib/Alignment/Anchor.h>

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

/* Key and label stems of one kind of region parameter. */
struct QhlFlexibleRegionParam
{
    std::string name;
    std::string label;
};

/* One option of an extra parameter of kind 3. */
struct QhlFlexibleRegionCustomOption
{
    k32s value = 0;
    std::string label;
};

/* An extra per-region parameter of the tool; one is declared for every region. The formats hold
 * one integer conversion: the region number for the key, the display number for the label. */
struct QhlFlexibleRegionCustomParam
{
    std::string nameFormat;
    std::string labelFormat;
    k32s kind = 0;                    /* 0 float, 1 bool, 2 integer with limits, 3 integer with options */
    k64f defaultFloat = 0.0;
    k64f minFloat = -DBL_MAX;         /* -DBL_MAX: no limit */
    k64f maxFloat = -DBL_MAX;
    k32s defaultInt = 0;
    k32s minInt = INT_MIN;            /* INT_MIN: no limit */
    k32s maxInt = INT_MIN;
    kBool defaultBool = kFALSE;
    std::vector<QhlFlexibleRegionCustomOption> options;
    std::string units;
    kBool isOptional = kFALSE;
};

/* The customisation record of the profile twin and the base of the surface record. */
struct QhlFlexibleRegionCustomizedParams
{
    k32s singleRegion;                /* one region with a Use flag and special names */
    k32s useRegionConfigOptional;
    std::string prefix;               /* put in front of every key and label */
    k32s inputCount;                  /* data inputs ahead of the mask-source inputs */
    k32s indexBase;                   /* region number of the first region */
    k32s requiredRectCount;
    k32s requiredRectConfigOptional;
    k32s regionCountConfigOptional;
    k32s maxRegionCount;
    QhlFlexibleRegionParam useRegion;
    QhlFlexibleRegionParam regionCount;
    QhlFlexibleRegionParam regionType;
    QhlFlexibleRegionParam annularRegion;
    QhlFlexibleRegionParam ellipseRegion;
    QhlFlexibleRegionParam pointSetRegion;
    QhlFlexibleRegionParam rectangleRegion;
    QhlFlexibleRegionParam verticesCount;
    QhlFlexibleRegionParam innerCircleDiameter;
    QhlFlexibleRegionParam innerEllipseMajorAxis;
    QhlFlexibleRegionParam innerEllipseMinorAxis;
    QhlFlexibleRegionParam sectorStartAngle;
    QhlFlexibleRegionParam sectorAngleRange;
    std::vector<QhlFlexibleRegionCustomParam> customParams;

    QhlFlexibleRegionCustomizedParams();
};

/* Single-region mode has one region: sets maxRegionCount to 1 when singleRegion is set. */
void QhlAlignOneRegionVariables(QhlFlexibleRegionCustomizedParams* params);

/* The values of one extra parameter, one item per region record: k64f for kind 0, kBool for
 * kind 1, k32s for kinds 2 and 3. Copies share the array. */
struct QhlFlexibleRegionSpecParamInfo
{
    k32s kind = 0;
    Qo::Object<void*> values;
};

/* Internal to the library. Failures throw under the calling layer's source path and entry point,
 * so that a log names the function the tool called. */
#pragma GCC visibility push(hidden)
namespace xqhl
{
enum { NameCapacity = 64 };

/* ---- naming: each function formats into a 64-byte buffer and returns the formatting status. */

/* Shown in labels: r + 1 with indexBase 0, else r. */
int FlexibleRegionDisplayNumber(const QhlFlexibleRegionCustomizedParams& params, int r);
/* UseRegion: "Use" + prefix + "Region", or the pair's key without a prefix. */
kStatus FlexibleRegionUseName(const QhlFlexibleRegionCustomizedParams& params, char* out);
kStatus FlexibleRegionUseLabel(const QhlFlexibleRegionCustomizedParams& params, char* out);
/* RegionCount: prefix + key; the label "Number of <prefix> Regions", or the pair's label. */
kStatus FlexibleRegionCountName(const QhlFlexibleRegionCustomizedParams& params, char* out);
kStatus FlexibleRegionCountLabel(const QhlFlexibleRegionCustomizedParams& params, char* out);
/* prefix + key + region number. */
kStatus FlexibleRegionIndexedName(const QhlFlexibleRegionCustomizedParams& params, const QhlFlexibleRegionParam& pair,
                                  int r, char* out);
/* The rectangle: without number in single-region mode. */
kStatus FlexibleRegionRectangleName(const QhlFlexibleRegionCustomizedParams& params, int r, char* out);
/* Labels of the shape parameters (type, circle, ellipse, polygon, rectangle): prefix, label and
 * display number as the mode asks. */
kStatus FlexibleRegionShapeLabel(const QhlFlexibleRegionCustomizedParams& params, const QhlFlexibleRegionParam& pair,
                                 int r, char* out);
/* Extra parameters: the format filled with the number, then joined to the prefix without a blank. */
kStatus FlexibleRegionCustomName(const QhlFlexibleRegionCustomizedParams& params, const QhlFlexibleRegionCustomParam& custom,
                                 int r, char* out);
kStatus FlexibleRegionCustomLabel(const QhlFlexibleRegionCustomizedParams& params, const QhlFlexibleRegionCustomParam& custom,
                                  int r, char* out);

/* ---- declaring, configuring and starting ---------------------------------------------------- */

/* Where a failure is reported: the layer's source path and its entry point. */
struct FlexibleRegionCall
{
    const char* source;
    const char* function;
};

/* How a layer declares its circle, ellipse and rectangle parameters. */
struct FlexibleRegionShapeKind
{
    QdkParamType type;
    const void* declared;       /* the default region */
    bool turnable;              /* may turn about z */
};

QdkParamInfo FlexibleRegionAddParam(const FlexibleRegionCall& call, void* toolInfo, QdkParamType type, const char* name,
                                    const char* label, const void* defaultValue);
/* The Use flag (single-region mode) and the region count with one option per region. */
void FlexibleRegionDeclareCount(const FlexibleRegionCall& call, void* toolInfo, const QhlFlexibleRegionCustomizedParams& params);
/* Region r's type, with `optionCount` of the names "Circle", "Ellipse", "Polygon", "Rectangle",
 * "Surface", "Surface Intensity" at the values (0 to 5) listed in `values`; the default is the
 * rectangle. */
void FlexibleRegionDeclareType(const FlexibleRegionCall& call, void* toolInfo, const QhlFlexibleRegionCustomizedParams& params,
                               int r, const k32s* values, kSize optionCount);
/* Region r's circle, ellipse and their sector, in that order. */
void FlexibleRegionDeclareSectors(const FlexibleRegionCall& call, void* toolInfo, const QhlFlexibleRegionCustomizedParams& params,
                                  const FlexibleRegionShapeKind& kind, int r);
/* Region r's rectangle, required for the first requiredRectCount regions when so configured. */
void FlexibleRegionDeclareRectangle(const FlexibleRegionCall& call, void* toolInfo, const QhlFlexibleRegionCustomizedParams& params,
                                    const FlexibleRegionShapeKind& kind, int r);
/* Region r's extra parameters. */
void FlexibleRegionDeclareCustoms(const FlexibleRegionCall& call, void* toolInfo, const QhlFlexibleRegionCustomizedParams& params,
                                  int r);
/* An integer sub-parameter with limits and its plain label. */
void FlexibleRegionDeclareBoundedInt(const FlexibleRegionCall& call, void* toolInfo, const QhlFlexibleRegionCustomizedParams& params,
                                     const QhlFlexibleRegionParam& pair, int r, k32s defaultValue, k32s minimum, k32s maximum);

QdkParam FlexibleRegionFind(const FlexibleRegionCall& call, QdkParams list, const QhlFlexibleRegionCustomizedParams& params,
                            const QhlFlexibleRegionParam& pair, int r);
QdkParam FlexibleRegionFindRectangle(const FlexibleRegionCall& call, QdkParams list,
                                     const QhlFlexibleRegionCustomizedParams& params, int r);
/* Keeps an inner size within [0, outer]. */
void FlexibleRegionClampInner(const FlexibleRegionCall& call, QdkParam param, k64f outer);
/* The configured count, kept within what Describe declared. */
int FlexibleRegionReadCount(const FlexibleRegionCall& call, QdkParams list, const QhlFlexibleRegionCustomizedParams& params);
/* The Use flag in single-region mode; always on otherwise. */
bool FlexibleRegionReadUse(const FlexibleRegionCall& call, QdkParams list, const QhlFlexibleRegionCustomizedParams& params);

/* The configured region count and the Use flag (always on outside single-region mode). */
struct FlexibleRegionUsage
{
    k32s count;
    bool use;
};
/* The usage, with the count and Use parameters shown as hideAll and the mode ask. */
FlexibleRegionUsage FlexibleRegionUpdateCount(const FlexibleRegionCall& call, QdkParams list,
                                              const QhlFlexibleRegionCustomizedParams& params, int hideAll);
/* Region r's type, circle, ellipse and sector angles, each shown as `shown` and the type ask, the
 * circle kept square and the inner sizes within the outer; a region that cannot be read counts
 * as `missing`. Returns the configured type. */
k32s FlexibleRegionUpdateSectors(const FlexibleRegionCall& call, QdkParams list, const QhlFlexibleRegionCustomizedParams& params,
                                 int r, bool shown, const QdkProfileRegion64f& missing);
k32s FlexibleRegionUpdateSectors(const FlexibleRegionCall& call, QdkParams list, const QhlFlexibleRegionCustomizedParams& params,
                                 int r, bool shown, const QdkRegion3d64f& missing);
/* Region r's extra parameters, used while the region is. */
void FlexibleRegionUpdateCustoms(const FlexibleRegionCall& call, QdkParams list, const QhlFlexibleRegionCustomizedParams& params,
                                 int r, bool active);

/* Region r's configured inner size and sector angles into a circle (inner diameter as a radius)
 * or an ellipse; the layer sets the outer size, the centre and any turn from its region. */
void FlexibleRegionReadSector(const FlexibleRegionCall& call, QdkParams list, const QhlFlexibleRegionCustomizedParams& params,
                              int r, Qvl::AnnularSector2d<double>& sector);
void FlexibleRegionReadSector(const FlexibleRegionCall& call, QdkParams list, const QhlFlexibleRegionCustomizedParams& params,
                              int r, Qvl::EllipticalSector2d<double>& sector);
/* One value array per extra parameter, `count` items each, from the tool's allocator. */
void FlexibleRegionStartCustoms(const FlexibleRegionCall& call, void* tool, const QhlFlexibleRegionCustomizedParams& params,
                                kSize count, std::vector<QhlFlexibleRegionSpecParamInfo>& entries);
/* Stores region r's extra values as item i of each array. */
void FlexibleRegionReadCustoms(const FlexibleRegionCall& call, QdkParams list, const QhlFlexibleRegionCustomizedParams& params,
                               int r, kSize i, std::vector<QhlFlexibleRegionSpecParamInfo>& entries);

/* The start of reading a run record: the configured count (kept within what Describe declared),
 * the record emptied and given the input count, one value array per extra parameter, and the
 * Use flag. */
template <class InOut>
FlexibleRegionUsage FlexibleRegionStartRecord(const FlexibleRegionCall& call, void* tool, QdkParams list,
                                              const QhlFlexibleRegionCustomizedParams& params, InOut& io)
{
    const int count = FlexibleRegionReadCount(call, list, params);
    io.inputCount = params.inputCount;
    io.Clear();
    FlexibleRegionStartCustoms(call, tool, params, (kSize)count, io.specificParams);
    return {count, FlexibleRegionReadUse(call, list, params)};
}

/* The marker of a switched-off single region, which stands for the whole frame. */
template <class Rectangle>
bool FlexibleRegionIsWholeData(const Rectangle& stored, unsigned int recordCount)
{
    return recordCount == 1 && stored.x == -DBL_MAX && stored.width == DBL_MAX && stored.height == DBL_MAX &&
           stored.zAngle == 0;
}

/* ---- drawing -------------------------------------------------------------------------------- */

/* Failures throw with `source` and the names below. */
struct FlexibleRegionDrawing
{
    bool profilePlane;          /* X-Z plane (y = 0) instead of X-Y */
    kAlloc listAllocator;       /* of every point list; null: the default */
    const char* source;
    const char* arcFunction;
    const char* edgeFunction;
    const char* drawFunction;
};

kArrayList FlexibleRegionEllipseArc(const FlexibleRegionDrawing& drawing, kPoint3d64f centre, k64f a, k64f b,
                                    k64f startAngle, k64f angleRange, k64f rotation, k64f step);
kArrayList FlexibleRegionEllipseEdge(const FlexibleRegionDrawing& drawing, kPoint3d64f centre, k64f innerA, k64f innerB,
                                     k64f outerA, k64f outerB, k64f rotation, k64f angle);
/* The centre point, the outer and inner arcs (step 1) and, for |angleRange| < 360, the edges at
 * the start and at the end of the range. Lists left empty add no set. */
void FlexibleRegionDrawSector(const FlexibleRegionDrawing& drawing, void* tool, void* graphic, kPoint3d64f centre,
                              k64f outerA, k64f outerB, k64f innerA, k64f innerB, k64f startAngle, k64f angleRange,
                              k64f rotation);
/* Makes *graphic from the tool's message allocator when it is null. */
void FlexibleRegionEnsureGraphic(const FlexibleRegionDrawing& drawing, void* tool, void** graphic);
/* Draws a circle or ellipse region (other types draw nothing), anchored: `depth` is the
 * coordinate off the drawing plane (z over a surface, y beside a profile). */
void FlexibleRegionDrawRegion(const FlexibleRegionDrawing& drawing, void* tool, void* graphic, const Qvl::Anchor& anchor,
                              k32s type, const Qvl::AnnularSector2d<double>& annular,
                              const Qvl::EllipticalSector2d<double>& elliptical, k64f depth);
}
#pragma GCC visibility pop

#endif
