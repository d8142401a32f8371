/* plover's tool: SurfacePlaneAdvanced, class QdkSurfacePlane. A plane fitted to the cells of
 * flexible regions, optionally after a percentile filter on plane distances, with its angles,
 * offset, normal, distance and fit errors. */
#ifndef PLOVER_H
#define PLOVER_H

#include <Qdk/QdkTool.h>
#include <QdkHelperLib/QhlFlexibleRegionUniformSurface.h>
#include <kW3d/kW3dTransform3d.h>

/* The measurement positions, in declaration order. */
#define QDK_SURFACE_PLANE_X_ANGLE      (0)
#define QDK_SURFACE_PLANE_Y_ANGLE      (1)
#define QDK_SURFACE_PLANE_Z_OFFSET     (2)
#define QDK_SURFACE_PLANE_STD          (3)
#define QDK_SURFACE_PLANE_MIN_ERROR    (4)
#define QDK_SURFACE_PLANE_MAX_ERROR    (5)
#define QDK_SURFACE_PLANE_X_NORMAL     (6)
#define QDK_SURFACE_PLANE_Y_NORMAL     (7)
#define QDK_SURFACE_PLANE_Z_NORMAL     (8)
#define QDK_SURFACE_PLANE_DISTANCE     (9)
#define QDK_SURFACE_PLANE_MEASUREMENTS (10)

/* The tool object: the framework's base first, the tool's own fields behind it. VInit zeroes
 * everything after the base; an all-zero region state is a valid empty one. */
typedef struct QdkSurfacePlaneClass
{
    QdkToolClass base;
    k32s source;                               /* data source of the configuration */
    const kPoint3d64f* inputOffset;            /* the current frame's input, set per frame */
    const kPoint3d64f* inputScale;
    kBool percentileFilter;                    /* "PercentileFilter" */
    k64f percentileHigh;                       /* percent */
    k64f percentileLow;
    QhlFlexibleRegionUniformSurfaceInOut regions;
    kPlane3d64f plane;                         /* (0, 0, zOffset) and the unit normal */
    k64f planeAngles[3];                       /* X, Y, Z in degrees */
    k64f distance;                             /* mm */
    k64f standardDeviation;
    k64f minError;
    kPoint3d64f minErrorPoint;
    k64f maxError;
    kPoint3d64f maxErrorPoint;
    QdkGraphic graphics[QDK_SURFACE_PLANE_MEASUREMENTS];   /* one per measurement, per frame */
} QdkSurfacePlaneClass;

typedef QdkSurfacePlaneClass* QdkSurfacePlane;

kBeginHeader

kStatus XoAsm_QdkSurfacePlane_Construct(kAssembly* assembly);
kStatus xxQdkSurfacePlane_Register(kAssembly assembly);

kStatus QdkSurfacePlane_VRelease(QdkTool tool);
kStatus QdkSurfacePlane_VInit(QdkTool tool, kType type, kAlloc alloc);
const kChar* QdkSurfacePlane_VName(void);
kStatus QdkSurfacePlane_VDescribe(QdkToolInfo info);
kStatus QdkSurfacePlane_VNewToolConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkSurfacePlane_VUpdateConfigInstanced(QdkTool tool, QdkToolCfg config);
kStatus QdkSurfacePlane_VStart(QdkTool tool);
kStatus QdkSurfacePlane_VStop(QdkTool tool);
kStatus QdkSurfacePlane_VProcess(QdkTool tool, QdkToolInput input, QdkToolOutput output);

kEndHeader

/* Sets the largest region count the tool offers, the same for every instance of the process. */
void QdkSurfacePlane_FlexRegCallback(QhlFlexibleRegionUniformSurfaceCustomizedParams* params);

/* out = Rx(rx) * Ry(-ry) * Rz(rz) * in and out = Rz(rz) * Ry(-ry) * Rx(rx) * in, angles in
 * degrees, translation column included; an angle of exactly 0 turns nothing. Return 1. */
kStatus QdkSurfacePlane_RotateXYZ(const kW3dTransform3d* in, k64f rx, k64f ry, k64f rz, kW3dTransform3d* out);
kStatus QdkSurfacePlane_RotateZYX(const kW3dTransform3d* in, k64f rx, k64f ry, k64f rz, kW3dTransform3d* out);

/* Fits the frame's plane: point (0, 0, zOffset) and the angles, or both null. -997 without a
 * surface message. */
kStatus QdkSurfacePlane_FitPlane(QdkTool tool, QdkToolInput input, QdkInputItem item, kPoint3d64f* point, k64f* angles);

/* Normal to X, Y and Z angles (Z: the steepest descent within the plane); return 1, or the
 * status of a failing transform call with all three angles null. */
kStatus QdkSurfacePlane_NormalToAnglesRotated(const kPoint3d64f* normal, k64f* angles);
kStatus QdkSurfacePlane_NormalRefToAngles(const kPoint3d64f* normal, const kPoint3d64f* reference, k64f* angles);
/* Angles to the unit normal (-sin Y, -sin X cos Y, cos X cos Y); any null angle gives a null normal.
 * A failing transform call returns its status with the null normal. */
kStatus QdkSurfacePlane_AnglesToNormal(const k64f* angles, kPoint3d64f* normal);

/* Residuals of the selected cells along the normal in 2^-14 raw height units: population
 * standard deviation, the smallest and largest with their cells. */
kStatus QdkSurfacePlane_Deviation(QdkTool tool, QdkInputItem item, const kPlane3d64f* plane, const k64f* angles,
                                  k64f* standardDeviation, k64f* minError, kPoint3d64f* minErrorPoint, k64f* maxError,
                                  kPoint3d64f* maxErrorPoint);

kStatus QdkSurfacePlane_OutputMeasurements(QdkTool tool, QdkToolCfg config, QdkToolOutput output);
kStatus QdkSurfacePlane_AddGraphicPlane(QdkTool tool, QdkGraphic graphic, k64f normalX, k64f normalY, k64f normalZ,
                                        k64f distance);
/* 1 when none of the six values is null. */
kBool QdkSurfacePlane_IsPlaneValid(kPlane3d64f plane);

#endif
