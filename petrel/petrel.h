/* petrel's tool: SurfacePlanarTransform, class petrel. Its methods return the first failing
 * status to the platform; nothing here throws. */
#ifndef PETREL_H
#define PETREL_H

#include <Qdk/QdkTool.h>
#include <QdkHelperLib/QhlInputUtils.h>
#include <kApi/kArray2.h>
#include <kApi/kParallel.h>
#include <kW3d/kW3dTransform3d.h>

/* Where the centre, the angle and the translation come from. */
#define PETREL_SOURCE_ANCHOR   (0)
#define PETREL_SOURCE_FEATURE  (1)
#define PETREL_SOURCE_MANUAL   (2)

/* Resampling methods. */
#define PETREL_NEAREST         (0)
#define PETREL_BILINEAR        (1)

/* The tool object: the framework's base first, the tool's own fields behind it. */
typedef struct petrelClass
{
    QdkToolClass base;
    k32s source;                    /* data source of the configuration */
    QhlInputData input;             /* the frame's input grid */
    k32s rotationCenterSource;      /* PETREL_SOURCE_... */
    k32s angleSource;
    k32s translationSource;
    kPoint3d64f center;             /* mm; kept from frame to frame */
    k64f angle;                     /* degrees */
    kPoint64f translation;          /* mm */
    k32s interpolationMethod;       /* PETREL_NEAREST or PETREL_BILINEAR */
    k64f stepColumnX, stepColumnY;  /* input pixel position change per output column */
    k64f stepRowX, stepRowY;        /* and per output row */
    QhlRect3d32s outRect;           /* the output grid in input pixel indices */
    kW3dTransform3d reverse;        /* output position to input position */
    kArray2 outHeights;             /* k16s, outRect.length x outRect.width, during a frame */
    kArray2 outIntensity;           /* k8u of the same size, or null */
    const k16s* const* heightRows;  /* the input's rows while the slices run, else null */
    const k8u* const* intensityRows;
} petrelClass;

typedef petrelClass* petrel;

/* Running bounds of transformed corners. */
typedef struct petrelBounds
{
    k64f maxX, maxY, minX, minY;
} petrelBounds;

kBeginHeader

kStatus XoAsm_petrel_Construct(kAssembly* assembly);
kStatus xxpetrel_Register(kAssembly assembly);

kStatus petrel_VRelease(QdkTool tool);
kStatus petrel_VInit(QdkTool tool, kType type, kAlloc alloc);
const kChar* petrel_VName(void);
kStatus petrel_VDescribe(QdkToolInfo info);
kStatus petrel_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus petrel_VStart(QdkTool tool);
kStatus petrel_VStop(QdkTool tool);
kStatus petrel_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output);

kEndHeader

/* The output grid: the input region's corners through `forward`, bounded and converted to input
 * pixel indices without clipping. 0 when no corner gives a finite bound inside the 32-bit pixel
 * range; a failing transform's status. */
kStatus petrel_DetermineBoundingBox(petrel tool, const kW3dTransform3d* forward, const QdkRegion3d64f* region,
                                    QhlRect3d32s* outRect);
void petrel_UpdateBoundary(petrelBounds* bounds, const kPoint3d64f* point);
/* Output positions back to input positions: the turn by -angle about the centre. */
kStatus petrel_CreateReverseTransform(petrel tool, kW3dTransform3d* reverse);
/* Sets the steps from the angle and resamples the input into the output arrays on the
 * parallel executor. */
kStatus petrel_TransformPointsFromRegion(petrel tool, QdkSurfaceInput item);
/* One slice of output rows; `context` is not read. */
kStatus petrel_ParallelSlice(void* tool, void* context, kParallelArgs* args);

#endif
