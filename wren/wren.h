/* wren's tool: SurfaceHoleAdvanced, class QdkSurfaceHole. */
#ifndef WREN_H
#define WREN_H

#include <Qdk/QdkTool.h>
#include <Qv/QvSurfaceOpening.h>

#define QDK_SURFACE_HOLE_MEASUREMENT_COUNT (5)

/* The tool object: the framework's base first, the tool's own fields behind it, all copied from
 * the configuration by VStart except the graphics. VInit zeroes everything after the base. */
typedef struct QdkSurfaceHoleClass
{
    QdkToolClass base;
    k32s source;                    /* data source of the configuration */
    kBool useRegion;                /* "UseRegion" */
    QdkRegion3d64f region;          /* "Region" */
    k64f nominalRadius;             /* "NominalRadius", mm */
    k64f radiusTolerance;           /* "RadiusTolerance", mm */
    kBool partialDetection;         /* "PartialDetection" */
    kBool depthLimitEnabled;        /* "DepthLimitEnabled" */
    k64f depthLimit;                /* "DepthLimit", mm */
    k64f matchPercentage;           /* "MatchPercentage", percent */
    kBool useRefRegions;            /* "UseRefRegions" */
    k32s refRegionCount;            /* "RefRegions": 0 automatic, 1 or 2 */
    QdkRegion2d64f refRegion1;      /* "RefRegion1": centre x, y relative to the hole centre, width, length */
    QdkRegion2d64f refRegion2;      /* "RefRegion2" */
    k32s tiltCorrection;            /* "TiltCorrection": 0 automatic, 1 custom */
    k64f xAngle;                    /* "XAngle", degrees */
    k64f yAngle;                    /* "YAngle", degrees */
    QdkGraphic measurementGraphics[QDK_SURFACE_HOLE_MEASUREMENT_COUNT];  /* X, Y, Z, Radius, Match; one frame */
} QdkSurfaceHoleClass;

typedef QdkSurfaceHoleClass* QdkSurfaceHole;

/* Reference regions ("RefRegions") and tilt correction ("TiltCorrection") codes. */
#define QDK_SURFACE_HOLE_REF_AUTO     (0)
#define QDK_SURFACE_HOLE_TILT_AUTO    (0)
#define QDK_SURFACE_HOLE_TILT_CUSTOM  (1)

kBeginHeader

kStatus XoAsm_QdkSurfaceHole_Construct(kAssembly* assembly);
kStatus xxQdkSurfaceHole_Register(kAssembly assembly);

kStatus QdkSurfaceHole_VRelease(QdkTool tool);
kStatus QdkSurfaceHole_VInit(QdkTool tool, kType type, kAlloc alloc);
const kChar* QdkSurfaceHole_VName(void);
kStatus QdkSurfaceHole_VDescribe(QdkToolInfo info);
kStatus QdkSurfaceHole_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkSurfaceHole_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkSurfaceHole_VStart(QdkTool tool);
kStatus QdkSurfaceHole_VStop(QdkTool tool);
kStatus QdkSurfaceHole_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output);

kEndHeader

/* The search's parameter block for this frame: the search region, the input's scale and the
 * tool's settings, with the reference rectangles (or null) at offset 212. */
void QdkSurfaceHole_FillParams(QdkSurfaceHole self, const QdkRegion3d64f& searchRegion, const kPoint3d64f& scale,
                               kArray1 referenceRects, SurfaceOpeningParams* params);

/* The reference rectangles (kRect64f, corner form relative to the hole centre) of the tool's
 * settings in a new kArray1, or null when reference regions are off. Automatic: four strips
 * around R + T from `messageAlloc`; configured: one or two from the default allocator. A failing
 * construction throws. */
kArray1 QdkSurfaceHole_CreateReferenceRects(QdkSurfaceHole self, kAlloc messageAlloc);

/* 100 * v / n over the samples whose first value is not null; null for an empty or missing list. */
k64f QdkSurfaceHole_Match(kArrayList samples);

#endif
