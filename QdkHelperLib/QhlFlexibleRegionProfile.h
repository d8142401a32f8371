/* Flexible regions of a profile tool: a configurable number of circle, ellipse and rectangle
 * regions in the profile's X-Z plane. Also the parts both twins share: the customisation record,
 * its callback protocol, the parameter naming and the extra-parameter entries.
 *
 * Every entry point rebuilds the customisation record, hands it to the tool's callback, and forms
 * the parameter keys from it. The keys are stored in users' configurations, so the callback must
 * make the same settings on every call. */
#ifndef QHL_FLEXIBLE_REGION_PROFILE_H
#define QHL_FLEXIBLE_REGION_PROFILE_H

#include <kApi/kApiDef.h>
#include <Qo/QoObject.h>
#include <QdkVisionLib/Alignment/Anchor.h>

#include <cfloat>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace Qvl
{
class ComposedRoiProfile;
}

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

/* A profile region as read at start. `type` is the configured shape until the per-frame step
 * replaces it with the shape code of the region it built. */
struct QhlFlexibleRegionParamInfo
{
    k32s type = 0;
    Qvl::AnnularSector2d<double> annularSector;
    Qvl::EllipticalSector2d<double> ellipticalSector;
    Qvl::Region2d<double> rectangle;
    std::vector<Qvl::Point2d<double>> polygon;   /* closed: the last vertex repeats the first */
};

/* The values of one extra parameter, one item per region record: k64f for kind 0, kBool for
 * kind 1, k32s for kinds 2 and 3. Copies share the array. */
struct QhlFlexibleRegionSpecParamInfo
{
    k32s kind = 0;
    Qo::Object<void*> values;
};

/* Run record of a profile tool. It lives in a tool object that the platform zero-fills and frees
 * without a destructor: all-zero is a valid empty state, and Release leaves no heap memory. */
class QhlFlexibleRegionProfileInOut
{
public:
    k32s inputCount = 0;
    std::vector<QhlFlexibleRegionParamInfo> regions;
    std::vector<QhlFlexibleRegionSpecParamInfo> specificParams;
    std::shared_ptr<Qvl::ComposedRoiProfile> roi;

    /* Frees every record and value array (storage included); inputCount and roi stay. */
    void Clear();

    int GetInputCount() const;
    void SetInputCount(int count);

    unsigned int GetRegionCount() const;
    const QhlFlexibleRegionParamInfo& GetGeneralParam(unsigned int i) const;
    void SetGeneralParam(unsigned int i, const QhlFlexibleRegionParamInfo& record);
    void AddGeneralParam(const QhlFlexibleRegionParamInfo& record);
    void AddGeneralParam(QhlFlexibleRegionParamInfo&& record);

    unsigned int GetSpecificParamCount() const;
    const QhlFlexibleRegionSpecParamInfo& GetSpecificParam(unsigned int i) const;
    /* Copies entry i's values (one per region record) into dest; a null dest does nothing. */
    void GetSpecificParam(unsigned int i, void* dest) const;
    void SetSpecificParam(unsigned int i, const QhlFlexibleRegionSpecParamInfo& entry);
    void AddSpecificParam(const QhlFlexibleRegionSpecParamInfo& entry);
    void AddSpecificParam(QhlFlexibleRegionSpecParamInfo&& entry);
};

/* Declares every region parameter for every possible region into the tool information. */
void QhlFlexibleRegionProfileHelper_Describe(void* toolInfo, void (*callback)(QhlFlexibleRegionCustomizedParams*));
/* Fits the geometry defaults of a new configuration to the sensor's measurement range. */
void QhlFlexibleRegionProfileHelper_NewToolConfig(void* tool, void* config, void (*callback)(QhlFlexibleRegionCustomizedParams*));
/* Marks the region parameters used or unused and keeps their values consistent. */
void QhlFlexibleRegionProfileHelper_UpdateConfigInstanced(void* tool, void* config,
                                                          void (*callback)(QhlFlexibleRegionCustomizedParams*), int hideAll);
/* Reads the configured regions into the run record, replacing what it held. */
void QhlFlexibleRegionProfileHelper_Start(void* tool, QhlFlexibleRegionProfileInOut* io,
                                          void (*callback)(QhlFlexibleRegionCustomizedParams*));
/* Builds the frame's composed region of interest into io.roi: one region per record, moved by the
 * anchor's x and z offsets (never turned). With applyRoi set every region is applied to the
 * frame's profile at once, so that its mask is ready. */
void QhlFlexibleRegionProfileHelper_Process(void* tool, void* input, QhlFlexibleRegionProfileInOut& io, int applyRoi,
                                            int dataId);
/* Drops the composed region and frees the records. Never fails. */
void QhlFlexibleRegionProfileHelper_Release(void* tool, QhlFlexibleRegionProfileInOut& io);

/* Draws every circle and ellipse record, anchored as on this frame, into *graphic: its centre
 * point, outer and inner arcs and, for a partial sector, its two straight edges, all in the
 * X-Z plane (y = 0). A null graphic pointer draws nothing; a null *graphic is replaced by a new
 * graphic from the tool's message allocator, which the caller then owns. */
void QhlFlexibleRegionProfileHelper_AddGraphic(void* tool, void* input, const QhlFlexibleRegionProfileInOut& io,
                                               void** graphic);
/* A new list of kPoint3d32f (caller owns, from `allocator`) along the ellipse of semi-axes a (x)
 * and b (z) about `centre`, turned by `rotation` from +x towards +z: from the start angle taken
 * into [0, 360), one point every `step` degrees, clockwise for a range that is not positive.
 * |angleRange| < 360 gives trunc(|angleRange| / step + 1) points, so the last may lie before
 * the end; a range of 360 or more in either direction gives one closed turn, trunc(360 / step)
 * + 1 points. A step that is not positive gives an empty list; one so small that a turn would
 * need more than 2^31 - 1 points throws -997. */
kArrayList QhlFlexibleRegionProfileHelper_CreateEllipseArc(kPoint3d64f centre, k64f a, k64f b, k64f startAngle,
                                                           k64f angleRange, k64f rotation, k64f step, kAlloc allocator);
/* A new two-point list: the point of the inner ellipse, then that of the outer, in the direction
 * `angle` of the ellipses' own frame. */
kArrayList QhlFlexibleRegionProfileHelper_CreateEllipseSectorEdgeLine(kPoint3d64f centre, k64f innerA, k64f innerB,
                                                                      k64f outerA, k64f outerB, k64f rotation,
                                                                      k64f angle, kAlloc allocator);

/* Parameter naming shared by both twins, internal to the library. Each function formats into a
 * 64-byte buffer and returns the formatting status; the entry points throw on anything but success. */
#pragma GCC visibility push(hidden)
namespace xqhl
{
enum { NameCapacity = 64 };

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

/* The drawing shared by both twins. Failures throw with `source` and the names below. */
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
}
#pragma GCC visibility pop

#endif
